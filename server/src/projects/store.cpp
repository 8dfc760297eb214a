/*
 * Keeps the registered project folders in memory and turns them into JSON text and back.
 * Store::load reads a file and hands its bytes to Store::from_text, which accepts the whole text
 * or nothing; Store::save writes the result of to_text. Registering, ordering, pinning and
 * forgetting change only the Store object, so a caller that wants a change to last calls save
 * afterwards. No function here takes a lock.
 */
#include "projects/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/env.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/text.h"
#include "base/time.h"

namespace vk::projects {
namespace {

using Json = nlohmann::ordered_json;
namespace stdfs = std::filesystem;

// Digits come off the low end and go in front, so 0x1a3 grows as "3", "a3", "1a3". The test sits
// at the end of the loop so that zero gives "0" and not an empty text.
std::string hex(std::uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return out;
}

// White space in the Unicode sense, so a name of ideographic spaces counts as blank too.
bool has_visible_char(std::string_view s) {
    std::int32_t i = 0, n = static_cast<std::int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        // U8_NEXT moves i past the character itself. Ill-formed bytes give a negative c, which
        // counts as visible; an empty name has nothing visible.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, n, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return true;
    }
    return false;
}

bool id_taken(const Store& store, const std::string& id) {
    for (const auto& p : store.projects)
        if (p.id == id) return true;
    // A removed project's id may linger in the order and the made-folder
    // record; a new project must not inherit either.
    if (std::find(store.order.begin(), store.order.end(), id) != store.order.end()) return true;
    return store.created.count(id) > 0;
}

// Registrations within one millisecond would make the same id; the next
// free millisecond keeps ids unique and still readable as a time.
std::string new_id(const Store& store) {
    std::uint64_t ms = now_ms();
    std::string pid = hex(static_cast<std::uint64_t>(::getpid()));
    for (;;) {
        // The parts are joined without a separator: millisecond 0x18f and pid 0x2a give "18f2a",
        // and if that is taken the next try is "1902a".
        std::string id = hex(ms) + pid;
        if (!id_taken(store, id)) return id;
        ++ms;
    }
}

// A missing key and a value of another type both fail, and out is then left untouched.
bool read_string(const Json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// An absent optional key succeeds and leaves out at the default its caller set. A key that is
// present with another type fails even when it is optional.
bool read_bool(const Json& obj, const char* key, bool& out, bool required) {
    auto it = obj.find(key);
    if (it == obj.end()) return !required;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

// Appends as it goes, so after a failure out may hold the strings before the bad element.
// from_text drops the whole store in that case.
bool read_strings(const Json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return false;
    for (const auto& e : v) {
        if (!e.is_string()) return false;
        out.push_back(e.get<std::string>());
    }
    return true;
}

// One bad field rejects the project, and with it the whole text in from_text. "pinned" and
// "accounts" may be absent; keys not read here are ignored.
std::optional<Project> project_from_json(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    Project p;
    if (!read_string(j, "id", p.id) || !read_string(j, "name", p.name) || !read_string(j, "path", p.path))
        return std::nullopt;
    if (!read_bool(j, "is_git", p.is_git, true)) return std::nullopt;
    auto ms = j.find("created_ms");
    // Negative and fractional numbers are refused here, before the conversion to an unsigned type
    // could change them.
    if (ms == j.end() || !ms->is_number_unsigned()) return std::nullopt;
    p.created_ms = ms->get<std::uint64_t>();
    if (!read_bool(j, "pinned", p.pinned, false)) return std::nullopt;
    if (auto acc = j.find("accounts"); acc != j.end()) {
        if (!acc->is_object()) return std::nullopt;
        for (const auto& [provider, account] : acc->items()) {
            if (!account.is_string()) return std::nullopt;
            p.accounts[provider] = account.get<std::string>();
        }
    }
    return p;
}

}  // namespace

nlohmann::ordered_json Project::to_json() const {
    // Starting from an explicit object makes a project without accounts write {} instead of null,
    // which project_from_json would refuse.
    Json acc = Json::object();
    for (const auto& [provider, account] : accounts) acc[provider] = account;
    return {{"id", id},
            {"name", name},
            {"path", path},
            {"is_git", is_git},
            {"created_ms", created_ms},
            {"pinned", pinned},
            {"accounts", std::move(acc)}};
}

std::string Store::to_text() const {
    Json j = Json::object();
    j["projects"] = Json::array();
    for (const auto& p : projects) j["projects"].push_back(p.to_json());
    j["order"] = order;
    j["created"] = Json::object();
    for (const auto& [id, names] : created) j["created"][id] = names;
    // With the replace handler, a string that is not valid UTF-8 is written with replacement
    // characters; the default handler would throw.
    return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<Store> Store::from_text(std::string_view text) {
    if (!text::is_valid_utf8(text)) return std::nullopt;
    auto parsed = json::parse_strict(text);
    auto* ok = std::get_if<json::ParsedJson>(&parsed);
    if (!ok || !ok->value.is_object()) return std::nullopt;
    const Json& j = ok->value;
    Store s;
    auto list = j.find("projects");
    if (list == j.end() || !list->is_array()) return std::nullopt;
    for (const auto& e : *list) {
        auto p = project_from_json(e);
        if (!p) return std::nullopt;
        s.projects.push_back(std::move(*p));
    }
    // "order" and "created" may be absent, but a malformed one rejects the text just as a bad
    // project does.
    if (auto order = j.find("order"); order != j.end() && !read_strings(*order, s.order)) return std::nullopt;
    if (auto created = j.find("created"); created != j.end()) {
        if (!created->is_object()) return std::nullopt;
        for (const auto& [id, names] : created->items())
            if (!read_strings(names, s.created[id])) return std::nullopt;
    }
    return s;
}

Store Store::load(const std::string& path) {
    auto content = fs::read_data_file(path);
    if (!content) return {};
    if (auto s = from_text(*content)) return std::move(*s);
    fs::set_aside(path, "not a projects file");
    return {};
}

ProjectStatus Store::save(const std::string& path) {
    // The folders must exist before the file can be written. A failure in either step is returned
    // as its system error code, and the store in memory stays as it was.
    if (auto made = fs::create_parent_dirs(path); !made) return ProjectError::os(made.error().os_error());
    if (auto written = fs::write_file_atomic(path, to_text()); !written)
        return ProjectError::os(written.error().os_error());
    return {};
}

// The pointer leads into the projects vector, so adding or removing a project can leave it
// dangling. Use it before any such change.
Project* Store::find(std::string_view id) {
    for (auto& p : projects)
        if (p.id == id) return &p;
    return nullptr;
}

std::vector<Project> Store::ordered() const {
    std::unordered_map<std::string_view, std::size_t> position;
    // The keys are views into order, which stays unchanged during this call. emplace keeps the
    // first position when an id is listed twice.
    for (std::size_t i = 0; i < order.size(); ++i) position.emplace(order[i], i);
    auto pos = [&](const Project& p) {
        auto it = position.find(p.id);
        return it == position.end() ? std::numeric_limits<std::size_t>::max() : it->second;
    };
    // With order [b] and projects a (created 5), b (created 9) and c (created 3, pinned), the sort
    // gives b, c, a. The partition then moves c to the front without disturbing the others: c, b,
    // a.
    std::vector<Project> out = projects;
    std::stable_sort(out.begin(), out.end(), [&](const Project& a, const Project& b) {
        return std::pair(pos(a), a.created_ms) < std::pair(pos(b), b.created_ms);
    });
    std::stable_partition(out.begin(), out.end(), [](const Project& p) { return p.pinned; });
    return out;
}

// With projects a, b, c, the list [c, x, c, a] becomes [c, a, b]: x is unknown, the second c is a
// repeat, and b was missing.
void Store::set_order(std::vector<std::string> ids) {
    std::unordered_set<std::string> known;
    for (const auto& p : projects) known.insert(p.id);
    std::unordered_set<std::string> kept;
    std::vector<std::string> out;
    for (auto& id : ids)
        if (known.count(id) && kept.insert(id).second) out.push_back(std::move(id));
    for (const auto& p : projects)
        if (kept.insert(p.id).second) out.push_back(p.id);
    order = std::move(out);
}

ProjectStatus Store::set_pinned(std::string_view id, bool pinned) {
    Project* p = find(id);
    if (!p) return ProjectError::not_found();
    p->pinned = pinned;
    return {};
}

std::string expand(const std::string& path) {
    // "~" alone and "~name/x" are not expanded. With HOME as /home/u, "~/src" becomes
    // "/home/u/src".
    if (path.size() < 2 || !path.starts_with("~/")) return path;
    auto home = env::get("HOME");
    if (!home) return path;
    return (stdfs::path(*home) / path.substr(2)).string();
}

std::string without_nul(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out.push_back(c);
    }
    return out;
}

ProjectResult<Project> register_project(Store& store, const std::string& path, const std::optional<std::string>& name) {
    // The system calls would stop at a NUL and act on a shorter path.
    if (path.find('\0') != std::string::npos) return ProjectError::not_a_directory();
    if (name && name->find('\0') != std::string::npos) return ProjectError::invalid_name(without_nul(*name));
    std::error_code ec;
    // canonical needs an existing path and resolves links and dots, so different spellings of one
    // folder meet in the duplicate check below.
    stdfs::path canonical = stdfs::canonical(expand(path), ec);
    if (ec || !stdfs::is_directory(canonical, ec)) return ProjectError::not_a_directory();
    std::string text = text::to_utf8_lossy(canonical.string());
    for (const auto& p : store.projects)
        if (p.path == text) return ProjectError::already_registered();

    Project p;
    if (name && has_visible_char(*name))
        p.name = *name;
    else
        p.name = canonical.has_filename() ? text::to_utf8_lossy(canonical.filename().string()) : text;
    p.id = new_id(store);
    struct stat st {};
    // Any kind of entry counts, including the plain ".git" file that git puts in a linked
    // worktree.
    p.is_git = ::stat((canonical / ".git").c_str(), &st) == 0;
    p.created_ms = now_ms();
    p.path = std::move(text);
    store.projects.push_back(p);
    return p;
}

void forget(Store& store, std::string_view project_id, std::string_view name) {
    auto it = store.created.find(std::string(project_id));
    if (it == store.created.end()) return;
    // The project's entry stays even when its list becomes empty, and id_taken still treats that
    // id as used. An unknown name changes nothing.
    std::erase(it->second, name);
}

}  // namespace vk::projects
