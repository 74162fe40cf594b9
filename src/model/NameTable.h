#pragma once
// Fixed sets of names, sorted when the program is compiled. A hash set of the same names is
// built, and freed again, by every hook process that looks a name up; for tables of a few
// dozen names a binary search costs less than that start-up work, and nothing is allocated.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace brask {

// A view of a sorted table; what functions hand out.
class NameList {
public:
    constexpr NameList(const std::string_view* first, size_t size) : first_(first), size_(size) {}
    constexpr bool contains(std::string_view name) const { return std::binary_search(begin(), end(), name); }
    constexpr size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }
    constexpr const std::string_view* begin() const { return first_; }
    constexpr const std::string_view* end() const { return first_ + size_; }
    constexpr size_t size() const { return size_; }

private:
    const std::string_view* first_;
    size_t size_;
};

template <size_t N>
class NameTable {
public:
    constexpr explicit NameTable(std::array<std::string_view, N> names) : names_(names) {
        std::sort(names_.begin(), names_.end());
    }
    constexpr bool contains(std::string_view name) const { return list().contains(name); }
    constexpr size_t count(std::string_view name) const { return list().count(name); }
    constexpr const std::string_view* begin() const { return names_.data(); }
    constexpr const std::string_view* end() const { return names_.data() + N; }
    constexpr NameList list() const { return NameList(names_.data(), N); }

private:
    std::array<std::string_view, N> names_;
};

// nameTable("ls", "cat", ...): the table of those names.
template <class... Names>
constexpr NameTable<sizeof...(Names)> nameTable(Names... names) {
    return NameTable<sizeof...(Names)>({std::string_view(names)...});
}

}  // namespace brask
