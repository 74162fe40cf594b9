// libFuzzer target: our JSON reader against the general-purpose one. Both must accept
// exactly the same texts and give the same values; the foreign-message mode must accept
// everything the strict one does, and never fail on what only lone surrogates break.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/JSONParser.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brask;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr int kDepth = 64;

    auto ours = JSONParser::parse(text, {kDepth, false});
    if (JSONParser::nestingDepth(text, kDepth) <= kDepth) {
        auto theirs = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
        check(ours.has_value() == !theirs.is_discarded());
        if (ours) check(*ours == theirs);
    } else {
        check(!ours);
    }

    auto foreign = JSONParser::parse(text, {kDepth, true});
    if (ours) check(foreign && *foreign == *ours);
    return 0;
}
