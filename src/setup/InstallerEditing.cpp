// Reading, cleaning, merging and writing back an agent's JSON settings file. The file
// belongs to the agent and the user: only our own hook entries change, every other key and
// entry stays as it was found.

#include <cmath>
#include <exception>
#include <system_error>

#include "model/JSONParser.h"
#include "platform/Platform.h"
#include "setup/Installer.h"

namespace brask {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool allBlank(std::string_view bytes) {
    for (char c : bytes)
        if (!isBlank(c)) return false;
    return true;
}

// The JSON writer refuses what JSON cannot express.
bool writable(const json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const auto& element : value)
            if (!writable(element)) return false;
    return true;
}

// The group's handler list without our entries; absent when nothing was removed.
std::optional<json> withoutOwnHandlers(const json& handlers) {
    json kept = json::array();
    for (const auto& handler : handlers)
        if (!Installer::isOwnEntry(handler)) kept.push_back(handler);
    if (kept.size() == handlers.size()) return std::nullopt;
    return kept;
}

json strippedList(const json& list) {
    json out = json::array();
    for (const auto& element : list) {
        if (Installer::isOwnEntry(element)) continue;
        auto inner = element.is_object() ? element.find("hooks") : element.end();
        if (element.is_object() && inner != element.end() && inner->is_array()) {
            auto kept = withoutOwnHandlers(*inner);
            if (!kept) {
                out.push_back(element);
            } else if (!kept->empty()) {
                json group = element;
                group["hooks"] = std::move(*kept);
                out.push_back(std::move(group));
            }
            continue;
        }
        out.push_back(element);
    }
    return out;
}

// The entry appended to one event's list.
json entryFor(const Installer& installer, Agent agent, const std::string& event) {
    json handler = installer.ourHandler(agent);
    switch (agent) {
    case Agent::claude:
    case Agent::codex:
    case Agent::gemini: {
        json group = {{"hooks", json::array({handler})}};
        if (event == "PreToolUse" || event == "BeforeTool") group["matcher"] = agent == Agent::claude ? "*" : ".*";
        return group;
    }
    case Agent::cursor:
        if (event != "beforeSubmitPrompt" && event != "afterFileEdit") handler["failClosed"] = true;
        return handler;
    case Agent::windsurf:
    case Agent::cline: return handler;
    }
    return handler;
}

}  // namespace

std::optional<json> Installer::readJSON(const std::string& path) {
    auto bytes = platform::readFile(path);
    if (!bytes) return std::nullopt;
    if (allBlank(*bytes)) return json::object();
    auto value = JSONParser::parse(*bytes, {.maxDepth = JSONFile::kMaxDepth});
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

bool Installer::isEmptyFile(const std::string& path) {
    auto bytes = platform::readFile(path);
    return !bytes || allBlank(*bytes);
}

std::string Installer::render(const json& object) {
    try {
        if (!writable(object)) return "{}";
        return object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    } catch (const std::exception&) {
        return "{}";
    }
}

void Installer::writeJSON(const json& object, const std::string& path) {
    auto old = platform::statPath(path);
    if (int error = platform::writeFileAtomically(path, render(object)))
        throw std::system_error(error, std::generic_category(), path);
    if (old) platform::setMode(path, old->mode);
}

json Installer::stripped(json object) {
    if (!object.is_object()) return object;
    auto hooksAt = object.find("hooks");
    if (hooksAt == object.end() || !hooksAt->is_object()) return object;
    json hooks = json::object();
    for (auto& [event, value] : hooksAt->items()) {
        if (!value.is_array()) {
            hooks[event] = std::move(value);
            continue;
        }
        json list = strippedList(value);
        if (!list.empty()) hooks[event] = std::move(list);
    }
    if (hooks.empty()) object.erase("hooks");
    else object["hooks"] = std::move(hooks);
    return object;
}

json Installer::merged(json object, Agent agent) const {
    object = stripped(std::move(object));
    if (!object.is_object()) object = json::object();
    auto hooksAt = object.find("hooks");
    json hooks = hooksAt != object.end() && hooksAt->is_object() ? std::move(*hooksAt) : json::object();
    for (const std::string& event : events(agent)) {
        auto listAt = hooks.find(event);
        json list = listAt != hooks.end() && listAt->is_array() ? std::move(*listAt) : json::array();
        if (agent != Agent::cline) list.push_back(entryFor(*this, agent, event));
        hooks[event] = std::move(list);
    }
    object["hooks"] = std::move(hooks);
    if (agent == Agent::cursor && !object.contains("version")) object["version"] = 1;
    return object;
}

}  // namespace brask
