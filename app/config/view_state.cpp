/*
 * Converts the saved layout to JSON and back, one level at a time: ViewState calls SavedTab, which
 * calls SavedPane. Unset optional fields are left out on writing and come back unset on reading.
 * On reading, the list and map containers go through find() or listOf(), which forgive a wrong
 * shape, while single values go through helpers that throw JsonTypeError. Nothing here catches
 * that error, so one bad value ends the whole read and the caller decides what to use instead.
 */
#include "config/view_state.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"

namespace vk::config {
namespace {

using base::JsonTypeError;

void putText(Json& out, const char* key, const std::optional<QString>& value) {
    if (value) out[key] = value->toStdString();
}

Json textList(const QStringList& list) {
    Json a = Json::array();
    for (const QString& s : list) a.push_back(s.toStdString());
    return a;
}

// A number truncated to an index; other types and values beyond an int fail
// the read.
int indexValue(const Json& value, const char* what) {
    qint64 v = base::truncatedValue(value, what);
    // Compared as 64 bits before the cast, which would otherwise change the value silently:
    // 3000000000 is above 2147483647 and throws.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw JsonTypeError(std::string(what) + " is out of range");
    return static_cast<int>(v);
}

QStringList textForms(const Json& array) {
    QStringList out;
    for (const Json& e : array) out.append(base::textForm(e));
    return out;
}

// A list that is not an array reads as empty; an element that is not an
// object reads as an empty object.
template <typename T>
QList<T> listOf(const Json* value) {
    QList<T> out;
    if (!value || !value->is_array()) return out;
    // Standing in for a bad element keeps the list's length, so indexes such as activePane still
    // point at the same entries. [5] gives one default entry.
    static const Json empty = Json::object();
    for (const Json& e : *value) out.append(T::fromJson(e.is_object() ? e : empty));
    return out;
}

// The result points into object and is valid only as long as that is alive and unchanged. A key
// holding null gives a pointer to a null value, not nullptr, so callers check the type as well.
const Json* find(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

Json SavedPane::toJson() const {
    Json j = Json::object();
    putText(j, "accountId", accountId);
    putText(j, "sessionId", sessionId);
    // An empty command is written as [] and so stays distinct from an unset one.
    if (cmd) j["cmd"] = textList(*cmd);
    putText(j, "name", name);
    putText(j, "cwd", cwd);
    // Written only when true; fromJson() reads the missing key as false.
    if (chat) j["chat"] = true;
    return j;
}

SavedPane SavedPane::fromJson(const Json& o) {
    SavedPane p;
    p.accountId = base::optText(o, "accountId");
    p.sessionId = base::optText(o, "sessionId");
    if (const Json* cmd = base::optArray(o, "cmd")) p.cmd = textForms(*cmd);
    p.name = base::optText(o, "name");
    p.cwd = base::optText(o, "cwd");
    p.chat = base::optBool(o, "chat").value_or(false);
    return p;
}

Json SavedTab::toJson() const {
    Json j = Json::object();
    putText(j, "filePath", filePath);
    putText(j, "fileRoot", fileRoot);
    putText(j, "fileSessionId", fileSessionId);
    Json list = Json::array();
    for (const SavedPane& p : panes) list.push_back(p.toJson());
    j["panes"] = std::move(list);
    j["activePane"] = activePane;
    j["verticalSplit"] = verticalSplit;
    return j;
}

SavedTab SavedTab::fromJson(const Json& o) {
    SavedTab t;
    t.filePath = base::optText(o, "filePath");
    t.fileRoot = base::optText(o, "fileRoot");
    t.fileSessionId = base::optText(o, "fileSessionId");
    // Uses find() and listOf() so that "panes" of a wrong shape gives no panes, where optArray,
    // used for "cmd", would fail the read.
    t.panes = listOf<SavedPane>(find(o, "panes"));
    // Without the key the field keeps its initial 0. The index is taken as read, without comparing
    // it to the number of panes.
    if (const Json* active = base::member(o, "activePane")) t.activePane = indexValue(*active, "activePane");
    t.verticalSplit = base::optBool(o, "verticalSplit").value_or(false);
    return t;
}

Json ViewState::toJson() const {
    // Json is an ordered_json, so the assignments below fix the key order of the saved text.
    Json j = Json::object();
    Json tabsJson = Json::object();
    for (auto it = tabs.begin(); it != tabs.end(); ++it) {
        Json list = Json::array();
        for (const SavedTab& t : it.value()) list.push_back(t.toJson());
        tabsJson[it.key().toStdString()] = std::move(list);
    }
    j["tabs"] = std::move(tabsJson);
    Json active = Json::object();
    for (auto it = activeTab.begin(); it != activeTab.end(); ++it) active[it.key().toStdString()] = it.value();
    j["activeTab"] = std::move(active);
    j["leftWidth"] = leftWidth;
    j["explorerWidth"] = explorerWidth;
    j["showBoard"] = showBoard;
    putText(j, "workspaceId", workspaceId);
    j["expandedProjects"] = textList(expandedProjects);
    return j;
}

ViewState ViewState::fromJson(const Json& o) {
    base::requireObject(o, "the layout");
    ViewState v;
    // A workspace whose value is not an array is still inserted, with an empty list.
    if (const Json* tabs = find(o, "tabs"); tabs && tabs->is_object())
        for (auto it = tabs->begin(); it != tabs->end(); ++it)
            v.tabs.insert(QString::fromStdString(it.key()), listOf<SavedTab>(&it.value()));
    if (const Json* active = find(o, "activeTab"); active && active->is_object()) {
        for (auto it = active->begin(); it != active->end(); ++it)
            v.activeTab.insert(QString::fromStdString(it.key()),
                               it.value().is_null() ? -1 : indexValue(it.value(), "activeTab"));
    }
    // The fall-back is the field's own initial value, so the default width is set in the struct
    // alone.
    v.leftWidth = base::optNumber(o, "leftWidth").value_or(v.leftWidth);
    v.explorerWidth = base::optNumber(o, "explorerWidth").value_or(v.explorerWidth);
    v.showBoard = base::optBool(o, "showBoard").value_or(false);
    v.workspaceId = base::optText(o, "workspaceId");
    if (const Json* expanded = find(o, "expandedProjects"); expanded && expanded->is_array())
        v.expandedProjects = textForms(*expanded);
    return v;
}

}  // namespace vk::config
