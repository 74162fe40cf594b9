// Reading, cleaning, merging and writing back an agent's JSON settings file. The file
// belongs to the agent and the user: only our own hook entries change, every other key and
// entry stays as it was found.

#include <cmath>
#include <exception>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "model/JSONParser.h"
#include "platform/Platform.h"
#include "setup/AgentFile.h"
#include "setup/Installer.h"

namespace brask {
namespace {

// A JSON number as sign, significant digits and the power of ten of the last digit; zero
// has no digits. Absent for an exponent too large to matter.
struct Decimal {
    // digits has no leading or trailing zeros, so equal numbers written differently compare equal
    // field by field.
    bool negative = false;
    std::string digits;
    long exponent = 0;
    bool operator==(const Decimal&) const = default;
};

// For example, "12.50e-1" collects digits 1250 with two fraction digits, so the exponent is -1 - 2
// = -3. Dropping the trailing zero gives digits 125 and exponent -2, that is 1.25.
std::optional<Decimal> decimalOf(std::string_view text) {
    Decimal d;
    size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        d.negative = true;
        ++i;
    }
    size_t fraction = 0;
    bool inFraction = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            inFraction = true;
            continue;
        }
        d.digits += text[i];
        if (inFraction) ++fraction;
    }
    if (i < text.size()) {
        std::string_view power = text.substr(i + 1);
        bool negativePower = !power.empty() && power.front() == '-';
        if (!power.empty() && (power.front() == '-' || power.front() == '+')) power.remove_prefix(1);
        while (power.size() > 1 && power.front() == '0') power.remove_prefix(1);
        // Leading zeros of the power are dropped first, so "1e0000005" counts as 5. A power still
        // longer than six digits gives no value, and writtenBackExactly then rejects the number.
        if (power.size() > 6) return std::nullopt;
        long value = std::stol(std::string(power));
        d.exponent = negativePower ? -value : value;
    }
    d.exponent -= static_cast<long>(fraction);
    const size_t first = d.digits.find_first_not_of('0');
    // Every form of zero, signed or not, comes out as the same empty Decimal.
    if (first == std::string::npos) return Decimal{};
    d.digits.erase(0, first);
    while (d.digits.back() == '0') {
        d.digits.pop_back();
        ++d.exponent;
    }
    return d;
}

// Whether the writer gives back the number the text says.
bool writtenBackExactly(double value, std::string_view text) {
    auto read = decimalOf(text);
    // Compares the number the text says with what json writes for the parsed double. "0.1" passes,
    // but a literal with more digits than the double keeps fails, since the writer gives back
    // fewer digits.
    return read && read == decimalOf(json(value).dump());
}

// Passes over the whole text and stops at what a rewrite could not keep: a key twice in
// one object, a number the writer would change, nesting deeper than the reader takes.
struct StrictReading : nlohmann::json_sax<json> {
    // One key set per open object or array, so the stack's size is the nesting depth.
    std::vector<std::set<std::string>> keys;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t value, const string_t& text) override { return writtenBackExactly(value, text); }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(); }
    // insert reports false for a key already seen in the same object, which stops the parse.
    bool key(string_t& name) override { return keys.back().insert(name).second; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool open() {
        keys.emplace_back();
        // Objects and arrays both count toward depth, limited to the same kMaxDepth that
        // parseJSON's later parse uses.
        return keys.size() <= static_cast<size_t>(JSONFile::kMaxDepth);
    }
    bool close() {
        keys.pop_back();
        return true;
    }
};

bool readsBackExactly(std::string_view bytes) {
    // The reader takes a NUL byte for the end of the text and would drop what follows.
    if (bytes.find('\0') != std::string_view::npos) return false;
    try {
        StrictReading reading;
        // With strict set to true the input must end after the value, so trailing text fails; with
        // ignore_comments false, comments are a parse error.
        return json::sax_parse(bytes, &reading, json::input_format_t::json, true, false);
    } catch (const std::exception&) {
        return false;
    }
}

// The JSON writer refuses what JSON cannot express.
bool writable(const json& value) {
    // A non-finite float anywhere inside the value makes it unwritable; every other value is
    // writable.
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const auto& element : value)
            if (!writable(element)) return false;
    return true;
}

// The group's handler list without our entries; absent when nothing was removed.
std::optional<json> withoutOwnHandlers(const json& handlers, Agent agent) {
    json kept = json::array();
    for (const auto& handler : handlers)
        if (!Installer::isOwnEntry(handler, agent)) kept.push_back(handler);
    // Equal sizes mean nothing was ours, and the caller keeps the original group untouched.
    if (kept.size() == handlers.size()) return std::nullopt;
    return kept;
}

json strippedList(const json& list, Agent agent) {
    json out = json::array();
    for (const auto& element : list) {
        if (Installer::isOwnEntry(element, agent)) continue;
        auto inner = element.is_object() ? element.find("hooks") : element.end();
        // A group whose "hooks" member is an array is kept unchanged when none of its handlers are
        // ours. It is rewritten with the rest when some are, and dropped when all are.
        if (element.is_object() && inner != element.end() && inner->is_array()) {
            auto kept = withoutOwnHandlers(*inner, agent);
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
        // Only the tool events get a matcher: "*" for Claude, ".*" for Codex and Gemini.
        if (event == "PreToolUse" || event == "BeforeTool") group["matcher"] = agent == Agent::claude ? "*" : ".*";
        return group;
    }
    case Agent::cursor:
        // Every Cursor event but the prompt and file-edit ones gets failClosed set to true.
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
    return parseJSON(*bytes);
}

std::optional<json> Installer::parseJSON(std::string_view bytes) {
    if (isBlankText(bytes)) return json::object();
    // The strict pass runs first, so bytes that would not be written back the same never reach the
    // parser.
    if (!readsBackExactly(bytes)) return std::nullopt;
    auto value = JSONParser::parse(bytes, {.maxDepth = JSONFile::kMaxDepth});
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

bool Installer::isEmptyFile(const std::string& path) {
    auto bytes = platform::readFile(path);
    return !bytes || isBlankText(*bytes);
}

std::string Installer::render(const json& object) {
    try {
        if (!writable(object)) return "{}";
        // ensure_ascii off keeps non-ASCII text as UTF-8, and the replace handler substitutes
        // invalid UTF-8 instead of throwing.
        return object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    } catch (const std::exception&) {
        return "{}";
    }
}

void Installer::writeJSON(const json& object, const std::string& path) {
    const std::string bytes = render(object);
    // The bytes are rendered once, outside the plan, so a retry after the file changed writes the
    // same text; a new file gets mode 0600.
    editAgentFile(path, [&](const AgentFile& file) {
        return FileChange::write(bytes, file.exists() ? file.snapshot->mode : 0600);
    });
}

json Installer::stripped(json object, Agent agent) {
    if (!object.is_object()) return object;
    auto hooksAt = object.find("hooks");
    if (hooksAt == object.end() || !hooksAt->is_object()) return object;
    json hooks = json::object();
    for (auto& [event, value] : hooksAt->items()) {
        // A non-list event value is kept as found; a list left empty after stripping loses its
        // key.
        if (!value.is_array()) {
            hooks[event] = std::move(value);
            continue;
        }
        json list = strippedList(value, agent);
        if (!list.empty()) hooks[event] = std::move(list);
    }
    if (hooks.empty()) object.erase("hooks");
    else object["hooks"] = std::move(hooks);
    return object;
}

json Installer::merged(json object, Agent agent) const {
    // Stripping first removes earlier entries of ours, which is why merging twice gives what
    // merging once gives.
    object = stripped(std::move(object), agent);
    if (!object.is_object()) object = json::object();
    auto hooksAt = object.find("hooks");
    json hooks = hooksAt != object.end() && hooksAt->is_object() ? std::move(*hooksAt) : json::object();
    for (const std::string& event : events(agent)) {
        auto listAt = hooks.find(event);
        json list = listAt != hooks.end() && listAt->is_array() ? std::move(*listAt) : json::array();
        // For Cline the event's list is still created, but nothing is added, since its hook is the
        // script.
        if (agent != Agent::cline) list.push_back(entryFor(*this, agent, event));
        hooks[event] = std::move(list);
    }
    object["hooks"] = std::move(hooks);
    // Cursor's file gets "version": 1 only when it has no version key; an existing one is left as
    // it is.
    if (agent == Agent::cursor && !object.contains("version")) object["version"] = 1;
    return object;
}

}  // namespace brask
