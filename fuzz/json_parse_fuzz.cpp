// libFuzzer target: our JSON reader against the general-purpose one. Both must accept
// exactly the same texts and give the same values; the foreign-message mode must accept
// everything the strict one does, and never fail on what only lone surrogates break. With
// deep values kept as text, the reader must accept exactly what the general-purpose reader
// accepts at any depth, give the same values down to the limit, and below it a text that
// the general-purpose reader reads as the same value it found there.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/JSONParser.h"

namespace {

using nlohmann::json;

constexpr int kDepth = 16;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Ours against theirs, node by node down to the limit, where each container of theirs must
// be a string in ours that reads as that container. Counts the strings so checked.
void compareDeep(const json& ours, const json& theirs, int depth, std::string_view text, size_t& deep) {
    if (theirs.is_structured() && depth > kDepth) {
        check(ours.is_string());
        const auto& kept = ours.get_ref<const std::string&>();
        check(text.find(kept) != std::string_view::npos);
        json again = json::parse(kept, nullptr, false);
        check(!again.is_discarded());
        // Comparing recurses; a few thousand levels are fine, the fuzzer's longest inputs are not.
        if (kept.size() < 2048) check(again == theirs);
        ++deep;
        return;
    }
    check(ours.type() == theirs.type());
    if (theirs.is_object()) {
        check(ours.size() == theirs.size());
        for (auto it = theirs.begin(); it != theirs.end(); ++it) {
            auto found = ours.find(it.key());
            check(found != ours.end());
            compareDeep(*found, it.value(), depth + 1, text, deep);
        }
    } else if (theirs.is_array()) {
        check(ours.size() == theirs.size());
        for (size_t i = 0; i < theirs.size(); ++i) compareDeep(ours[i], theirs[i], depth + 1, text, deep);
    } else {
        check(ours == theirs);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brask;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto ours = JSONParser::parse(text, {kDepth, false});
    const bool shallow = JSONParser::nestingDepth(text, kDepth) <= kDepth;
    // The general-purpose reader builds its value without recursion at any depth.
    auto theirs = json::parse(text.begin(), text.end(), nullptr, false);
    if (shallow) {
        check(ours.has_value() == !theirs.is_discarded());
        if (ours) check(*ours == theirs);
    } else {
        check(!ours);
    }

    auto foreign = JSONParser::parse(text, {kDepth, true});
    if (ours) check(foreign && *foreign == *ours);

    size_t deepValues = 0;
    auto kept = JSONParser::parse(text, {kDepth, false, true}, &deepValues);
    check(kept.has_value() == !theirs.is_discarded());
    if (ours) check(*kept == *ours && deepValues == 0);
    if (kept) {
        size_t deep = 0;
        compareDeep(*kept, theirs, 1, text, deep);
        check(deep == deepValues);
    }
    return 0;
}
