/*
 * Tests for the layer between a raw HTTP request and its handler: the token check, query and path
 * decoding, JSON bodies and routing. Most tests build a request by hand, pass it to one reader and
 * look at the result, which holds either the value or a refusal, a ready reply with status and
 * text. Refusal texts are compared word for word, or by their start or a part where the rest may
 * vary. No server runs here.
 */
#include <gtest/gtest.h>

#include "http/auth.h"
#include "http/json_body.h"
#include "http/query.h"
#include "http/router.h"

namespace vk::http {
namespace {

// Method and path are fixed because the readers under test look at headers, query and body; the
// routing test passes its own method and path instead.
Request with(std::vector<std::pair<std::string, std::string>> headers, std::string query = {}, std::string body = {}) {
    Request r;
    r.method = "POST";
    r.path = "/x";
    r.headers = std::move(headers);
    r.query = std::move(query);
    r.body = std::move(body);
    return r;
}

TEST(TokenCheck, HeaderDecidesAloneWhenItIsABearerHeader) {
    const std::string token = "s3cr3t";
    struct Case {
        std::optional<std::string> header;
        std::optional<std::string> query;
        bool pass;
    };
    // A value starting with "Bearer " settles the matter alone: "Bearer wrong" fails although the
    // query token is right. No header, another scheme or a lower-case "bearer" leaves the decision
    // to the query token. So does a value with bytes outside ASCII, which is why that row passes.
    // Tokens must match exactly, so one extra blank on either side is enough to fail.
    const Case cases[] = {
        {std::nullopt, "s3cr3t", true},
        {"Basic abc", "s3cr3t", true},
        {"bearer s3cr3t", "s3cr3t", true},
        {"bearer s3cr3t", std::nullopt, false},
        {"Bearer wrong", "s3cr3t", false},
        {"Bearer s3cr3t", "wrong", true},
        {"Bearer s3cr3t ", std::nullopt, false},
        {"Bearer  s3cr3t", std::nullopt, false},
        {"Bearer s3cr3\xC3\xA9", "s3cr3t", true},
        {"Bearer s3cr3", std::nullopt, false},
        {"", std::nullopt, false},
        {std::nullopt, std::nullopt, false},
        {std::nullopt, "s3cr3t ", false},
    };
    for (const auto& c : cases) {
        Request r;
        if (c.header) r.headers.emplace_back("authorization", *c.header);
        EXPECT_EQ(authorized(r, c.query, token), c.pass) << c.header.value_or("-") << " / " << c.query.value_or("-");
    }
}

TEST(TokenCheck, FormsChooseWhatIsReadAndHowTheyRefuse) {
    Request query_only = with({}, "token=t");
    TokenQuery q{"t"};
    // An empty result lets the request through; a filled one is the reply to send. The three forms
    // get the same request, so only the form can change the outcome.
    EXPECT_FALSE(check_token(query_only, &q, "t", TokenForm::HeaderOrQuery));
    auto header_only = check_token(query_only, &q, "t", TokenForm::HeaderOnly);
    ASSERT_TRUE(header_only);
    EXPECT_EQ(header_only->status, 401);
    EXPECT_EQ(header_only->body, "unauthorized");
    // This form refuses with the same status as HeaderOnly but leaves out both the text and the
    // content type.
    auto bare = check_token(query_only, &q, "t", TokenForm::HeaderOnlyBare);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 401);
    EXPECT_TRUE(bare->body.empty());
    EXPECT_TRUE(bare->content_type.empty());
}

TEST(Query, FormDecodingAndRepeatedToken) {
    // In form encoding "%2B" is a plus sign and a bare "+" is a blank, so "a%2Bb+c" reads as "a+b
    // c". The unknown key "a" is passed over.
    auto q = take_token_query(with({}, "a=1&token=a%2Bb+c"));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->token, "a+b c");
    // Both values are equal, yet the repeat alone is refused.
    auto twice = take_token_query(with({}, "token=t&token=t"));
    ASSERT_FALSE(twice);
    auto r = std::move(twice).refusal();
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "Failed to deserialize query string: duplicate field `token`");

    // "token" stands only in the first list and is absent from the query, yet the record is made.
    // "project" stands in both lists below and its absence is refused, so the last list names the
    // required fields.
    auto rec = QueryRecord::take(with({}, "project=p%20q&other=1"), {"project", "token"}, {"project"});
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->get("project"), "p q");
    auto missing = QueryRecord::take(with({}, "other=1"), {"project"}, {"project"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(std::move(missing).refusal().body, "Failed to deserialize query string: missing field `project`");
}

TEST(PathParam, InvalidUtf8IsRefused) {
    Request r;
    // Parameters are stored still percent-encoded and are decoded when taken. The byte FF cannot
    // occur in UTF-8, while E3 81 82 are the three bytes of one character.
    r.params["id"] = "%FF";
    auto bad = take_path_param(r, "id");
    ASSERT_FALSE(bad);
    auto reply = std::move(bad).refusal();
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "Invalid URL: Invalid UTF-8 in `id`");
    r.params["id"] = "a%20b%E3%81%82";
    EXPECT_EQ(*take_path_param(r, "id"), "a b\xE3\x81\x82");
}

TEST(JsonBody, RefusalsInTheOrderTheyAreChecked) {
    const std::string json_type = "application/json";
    struct Case {
        std::optional<std::string> content_type;
        std::string body;
        int status;
        std::string starts;
    };
    // The status tells which step refused: 415 for the content type, 400 for text that is not
    // JSON, 422 for JSON of the wrong shape. Text after the closing brace is a syntax error, but a
    // repeated key counts as a wrong shape. "application/+json" fails because nothing stands
    // before the plus sign.
    const Case cases[] = {
        {std::nullopt, "{}", 415, "Expected request with `Content-Type: application/json`"},
        {"text/plain", "{}", 415, "Expected request with `Content-Type: application/json`"},
        {"application/jsonx", "{}", 415, "Expected"},
        {"application/+json", "{}", 415, "Expected"},
        {json_type, "{", 400, "Failed to parse the request body as JSON: "},
        {json_type, "{} x", 400, "Failed to parse the request body as JSON: "},
        {json_type, "{\"a\":1,}", 400, "Failed to parse the request body as JSON: "},
        {json_type, "[1]", 422, "Failed to deserialize the JSON body into the target type: "},
        {json_type, "{\"path\":1,\"path\":2}", 422, "Failed to deserialize the JSON body into the target type: "},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> h;
        if (c.content_type) h.emplace_back("content-type", *c.content_type);
        auto body = JsonBody::take(with(h, "", c.body));
        ASSERT_FALSE(body) << c.body;
        auto r = std::move(body).refusal();
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body.rfind(c.starts, 0), 0u) << r.body;
        // A 415 concerns the header and has no place in the body to point at; the other refusals
        // must give a line.
        if (c.status != 415) {
            EXPECT_NE(r.body.find(" at line "), std::string::npos) << r.body;
        }
    }
}

TEST(JsonBody, ABodyThatIsNoObjectIsToldTheRecordItShouldHaveBeen) {
    // The second value is what the message says it expected: without a record name the text speaks
    // of "a map", otherwise of the named struct.
    const std::pair<std::string_view, std::string> cases[] = {
        {"", "invalid type: integer `5`, expected a map at line 1 column 1"},
        {"ChatRequest", "invalid type: integer `5`, expected struct ChatRequest at line 1 column 1"},
    };
    for (const auto& [record, reason] : cases) {
        auto body = JsonBody::take(with({{"content-type", "application/json"}}, "", "5"), record);
        ASSERT_FALSE(body);
        auto r = std::move(body).refusal();
        EXPECT_EQ(r.status, 422);
        EXPECT_EQ(r.body, "Failed to deserialize the JSON body into the target type: " + reason);
    }
}

TEST(JsonBody, MediaTypesThatCountAsJson) {
    // Letter case and parameters such as charset do not matter, and a subtype ending in "+json"
    // counts too.
    for (std::string ct : {"application/json", "Application/JSON; charset=utf-8", "application/problem+json"}) {
        EXPECT_TRUE(JsonBody::take(with({{"content-type", ct}}, "", "{}"))) << ct;
    }
}

TEST(JsonBody, SizeLimitIsTwoMebibytes) {
    // The text around the filler takes 8 bytes, 6 before it and 2 after, so the body is exactly 2
    // * 1024 * 1024 = 2097152 bytes long.
    std::string exact = "{\"a\":\"" + std::string(2097152 - 8, 'x') + "\"}";
    ASSERT_EQ(exact.size(), 2097152u);
    EXPECT_TRUE(JsonBody::take(with({{"content-type", "application/json"}}, "", exact)));
    // A blank after the object is still valid JSON, so only the one byte over the limit can cause
    // this refusal.
    auto big = JsonBody::take(with({{"content-type", "application/json"}}, "", exact + " "));
    ASSERT_FALSE(big);
    auto r = std::move(big).refusal();
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, "Failed to buffer the request body: length limit exceeded");
}

TEST(JsonBody, FieldsNameWhatIsWrongAndWhere) {
    auto body = JsonBody::take(with({{"content-type", "application/json"}}, "", "{}"));
    ASSERT_TRUE(body);
    std::string path;
    // The field readers give back a refusal or nothing, and write the value through the second
    // argument. Column 2 in the text is the closing brace of "{}", where the object ended without
    // the field.
    auto missing = body->required("path", path);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 422);
    EXPECT_NE(missing->body.find("missing field `path`"), std::string::npos);
    EXPECT_NE(missing->body.find("line 1 column 2"), std::string::npos) << missing->body;

    auto typed = JsonBody::take(with({{"content-type", "application/json"}}, "", "{\"pinned\": \"yes\", \"x\": 1}"));
    bool pinned = false;
    auto wrong = typed->required("pinned", pinned);
    ASSERT_TRUE(wrong);
    EXPECT_NE(wrong->body.find("pinned"), std::string::npos);

    auto ok = JsonBody::take(with({{"content-type", "application/json"}}, "",
                                  "{\"name\": null, \"ids\": [\"a\",\"b\"], \"unknown\": {}}"));
    // It starts filled so that the test can tell a null that clears the value from one that leaves
    // it untouched.
    std::optional<std::string> name = "before";
    std::vector<std::string> ids;
    EXPECT_FALSE(ok->optional("name", name));
    EXPECT_FALSE(name);
    EXPECT_FALSE(ok->required("ids", ids));
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
}

TEST(JsonBody, StrictReaderKeepsTextExactAndBoundsNesting) {
    auto p = json::parse_strict(R"({"s":"a\u00e9\ud83d\ude00\n","n":-5,"u":18446744073709551615,"f":1.5})");
    ASSERT_TRUE(std::holds_alternative<json::ParsedJson>(p));
    const auto& v = std::get<json::ParsedJson>(p).value;
    EXPECT_EQ(v["s"], "a\xC3\xA9\xF0\x9F\x98\x80\n");
    EXPECT_EQ(v["n"], -5);
    EXPECT_EQ(v["u"].get<std::uint64_t>(), UINT64_MAX);
    EXPECT_EQ(v["f"], 1.5);
    // A reader that recursed once per bracket without a bound could run out of stack here; an
    // ordinary error has to come back instead.
    std::string deep(100000, '[');
    EXPECT_TRUE(std::holds_alternative<json::ParseError>(json::parse_strict(deep)));
    // In order: half a surrogate pair, a raw control character, a leading zero, a literal cut
    // short, a missing colon and a byte that is not UTF-8.
    for (std::string bad : {"\"\\ud800\"", "\"\x01\"", "01", "tru", "{\"a\" 1}", "\"\xFF\""})
        EXPECT_TRUE(std::holds_alternative<json::ParseError>(json::parse_strict(bad))) << bad;
}

TEST(Router, FixedSegmentsWinAndMethodsAreChecked) {
    Router router;
    // Each handler answers with its own name, so the reply body shows which route was picked. The
    // name is captured by copy because the handler outlives this call.
    auto named = [](std::string n) { return [n](const Request&) { return text_reply(200, n); }; };
    router.add("DELETE", "/projects/{id}", named("delete"));
    router.add("POST", "/projects/{id}/pin", named("pin"));
    router.add("POST", "/projects/order", named("order"));
    router.add("GET", "/projects", named("list"));
    struct Case {
        std::string method, path;
        int status;
        std::string handler;
        std::string id;
    };
    // "/projects/order" fits both a fixed route and "{id}". The fixed one wins even when it lacks
    // the method, so DELETE gives 405 and does not delete a project called "order". With "/pin"
    // behind it the fixed route no longer fits, and "order" becomes the id. HEAD is served by the
    // GET route, and a trailing slash makes a different path.
    const Case cases[] = {
        {"POST", "/projects/order", 200, "order", ""},
        {"DELETE", "/projects/order", 405, "", ""},
        {"DELETE", "/projects/abc", 200, "delete", "abc"},
        {"POST", "/projects/order/pin", 200, "pin", "order"},
        {"HEAD", "/projects", 200, "list", ""},
        {"GET", "/projects/", 404, "", ""},
        {"GET", "/nothing", 404, "", ""},
        {"GET", "/projects/a/b/c", 404, "", ""},
    };
    for (const auto& c : cases) {
        auto m = router.match(c.method, c.path);
        EXPECT_EQ(m.status, c.status) << c.method << " " << c.path;
        // Without a match there is no handler to call, so the rest of the checks apply to 200
        // alone.
        if (c.status != 200) continue;
        ASSERT_TRUE(m.handler);
        EXPECT_EQ((*m.handler)(Request{}).body, c.handler);
        if (!c.id.empty()) {
            EXPECT_EQ(m.params.at(0).second, c.id);
        }
    }
}

}  // namespace
}  // namespace vk::http
