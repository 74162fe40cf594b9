#pragma once
// Pattern matching (fnmatch, glob) must read names as UTF-8, whatever locale the process
// was started with.

namespace brask::platform {

// Makes the process's character classification and collation UTF-8 ("C.UTF-8"). Called
// once at program start; returns false when the locale is not available.
bool useUTF8Locale();

// Switches the calling thread to the UTF-8 locale for the life of the object, leaving the
// process's locale alone. Does nothing when the locale is not available.
class ScopedUTF8Locale {
public:
    ScopedUTF8Locale();
    ~ScopedUTF8Locale();
    ScopedUTF8Locale(const ScopedUTF8Locale&) = delete;
    ScopedUTF8Locale& operator=(const ScopedUTF8Locale&) = delete;

private:
    void* previous_ = nullptr;  // the thread's locale before, a locale_t
};

}  // namespace brask::platform
