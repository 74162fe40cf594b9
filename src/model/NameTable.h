#pragma once
// Fixed sets of names looked up by every command of a line. A standard hash set of them is
// built, a node allocated for each name, and freed again by every hook process that asks
// once; these tables are open-addressed hash tables instead: made when the program is
// compiled (NameTable) or, for names gathered from other tables, in two allocations when
// first asked for (NameIndex). Each also knows the first bytes of its names: most words of
// a line begin with none of them, and are answered without being hashed.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace brask {

namespace detail {

// FNV-1a: a few instructions a byte, and computable at compile time.
constexpr uint32_t nameHash(std::string_view name) {
    uint32_t hash = 2166136261u;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// The first bytes of a table's names, one bit each, and whether it holds the empty name.
struct FirstBytes {
    std::array<uint64_t, 4> bits{};
    bool empty = false;

    constexpr void add(std::string_view name) {
        if (name.empty()) {
            empty = true;
            return;
        }
        const auto byte = static_cast<unsigned char>(name.front());
        bits[byte >> 6] |= uint64_t{1} << (byte & 63);
    }
    constexpr bool mayHold(std::string_view name) const {
        if (name.empty()) return empty;
        const auto byte = static_cast<unsigned char>(name.front());
        return (bits[byte >> 6] >> (byte & 63)) & 1;
    }
};

// Room for twice the names, in a power of two: a probe rarely passes more than one slot.
constexpr size_t slotCount(size_t names) {
    size_t slots = 4;
    while (slots < 2 * names) slots *= 2;
    return slots;
}

// The position of the name among `names` through its slots (each the position plus one,
// 0 for an empty slot), if it is there.
constexpr std::optional<size_t> probe(const std::string_view* names, const uint16_t* slots, size_t slotCount,
                                      const FirstBytes& firsts, std::string_view name) {
    if (!firsts.mayHold(name)) return std::nullopt;
    const size_t mask = slotCount - 1;
    for (size_t k = nameHash(name) & mask;; k = (k + 1) & mask) {
        const uint16_t entry = slots[k];
        if (entry == 0) return std::nullopt;
        if (names[entry - 1] == name) return entry - 1;
    }
}

// Enters names[position] unless an equal name is there already.
constexpr void enter(const std::string_view* names, uint16_t* slots, size_t slotCount, FirstBytes& firsts,
                     size_t position) {
    firsts.add(names[position]);
    const size_t mask = slotCount - 1;
    for (size_t k = nameHash(names[position]) & mask;; k = (k + 1) & mask) {
        if (slots[k] == 0) {
            slots[k] = static_cast<uint16_t>(position + 1);
            return;
        }
        if (names[slots[k] - 1] == names[position]) return;
    }
}

}  // namespace detail

// A view of a table; what functions hand out.
class NameView {
public:
    constexpr NameView(const std::string_view* names, size_t size, const uint16_t* slots, size_t slotCount,
                       const detail::FirstBytes* firsts)
        : names_(names), size_(size), slots_(slots), slotCount_(slotCount), firsts_(firsts) {}
    constexpr bool contains(std::string_view name) const {
        return detail::probe(names_, slots_, slotCount_, *firsts_, name).has_value();
    }
    constexpr size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }
    constexpr const std::string_view* begin() const { return names_; }
    constexpr const std::string_view* end() const { return names_ + size_; }
    constexpr size_t size() const { return size_; }

private:
    const std::string_view* names_;
    size_t size_;
    const uint16_t* slots_;
    size_t slotCount_;
    const detail::FirstBytes* firsts_;
};

template <size_t N>
class NameTable {
public:
    constexpr explicit NameTable(std::array<std::string_view, N> names) : names_(names) {
        for (size_t k = 0; k < N; ++k) detail::enter(names_.data(), slots_.data(), slots_.size(), firsts_, k);
    }
    constexpr bool contains(std::string_view name) const { return view().contains(name); }
    constexpr size_t count(std::string_view name) const { return view().count(name); }
    constexpr const std::string_view* begin() const { return names_.data(); }
    constexpr const std::string_view* end() const { return names_.data() + N; }
    constexpr NameView view() const { return NameView(names_.data(), N, slots_.data(), slots_.size(), &firsts_); }

private:
    std::array<std::string_view, N> names_;
    std::array<uint16_t, detail::slotCount(N)> slots_{};
    detail::FirstBytes firsts_;
};

// nameTable("ls", "cat", ...): the table of those names.
template <class... Names>
constexpr NameTable<sizeof...(Names)> nameTable(Names... names) {
    return NameTable<sizeof...(Names)>({std::string_view(names)...});
}

// The names of two lists in one table.
template <size_t N, size_t M>
constexpr NameTable<N + M> joinedTable(const std::array<std::string_view, N>& first,
                                       const std::array<std::string_view, M>& second) {
    std::array<std::string_view, N + M> names{};
    std::copy(first.begin(), first.end(), names.begin());
    std::copy(second.begin(), second.end(), names.begin() + N);
    return NameTable<N + M>(names);
}

// Names gathered from other tables when first asked for, each with its position in the
// order given; a repeated name keeps its first position. Made for tables of up to some
// thousands of names (a slot holds a position in 16 bits).
class NameIndex {
public:
    explicit NameIndex(std::vector<std::string_view> names)
        : names_(std::move(names)), slots_(detail::slotCount(names_.size())) {
        for (size_t k = 0; k < names_.size(); ++k)
            detail::enter(names_.data(), slots_.data(), slots_.size(), firsts_, k);
    }
    std::optional<size_t> find(std::string_view name) const {
        return detail::probe(names_.data(), slots_.data(), slots_.size(), firsts_, name);
    }
    bool contains(std::string_view name) const { return find(name).has_value(); }

private:
    std::vector<std::string_view> names_;
    std::vector<uint16_t> slots_;
    detail::FirstBytes firsts_;
};

// Names gathered with a value each when first asked for. A name given again keeps the
// value it was first given, which `merge(first, repeated)` may add to.
template <class T>
class NameMap {
public:
    using Row = std::pair<std::string_view, T>;
    struct KeepFirst {
        void operator()(T&, const T&) const {}
    };

    template <class Merge = KeepFirst>
    explicit NameMap(const std::vector<Row>& rows, Merge merge = {}) : index_(namesOf(rows)) {
        values_.reserve(rows.size());
        for (const auto& row : rows) values_.push_back(row.second);
        for (size_t k = 0; k < rows.size(); ++k) {
            const size_t first = *index_.find(rows[k].first);
            if (first != k) merge(values_[first], rows[k].second);
        }
    }
    const T* find(std::string_view name) const {
        const auto position = index_.find(name);
        return position ? &values_[*position] : nullptr;
    }

private:
    static std::vector<std::string_view> namesOf(const std::vector<Row>& rows) {
        std::vector<std::string_view> names;
        names.reserve(rows.size());
        for (const auto& row : rows) names.push_back(row.first);
        return names;
    }

    NameIndex index_;
    std::vector<T> values_;
};

}  // namespace brask
