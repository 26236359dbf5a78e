#pragma once

#include <glib.h>
#include <memory>

// Sole ownership of a GLib-allocated value, freed by the deleter of its type.
template <typename T> struct GPtrDeleter {
    void operator()(T* p) const { g_free(p); }
};

#define PX_DEFINE_GPTR_DELETER(Type, function)                                                                         \
    template <> struct GPtrDeleter<Type> {                                                                             \
        void operator()(Type* p) const { function(p); } /* NOLINT(bugprone-macro-parentheses): a type */               \
    };

PX_DEFINE_GPTR_DELETER(GError, g_error_free)
PX_DEFINE_GPTR_DELETER(GChecksum, g_checksum_free)
PX_DEFINE_GPTR_DELETER(GDateTime, g_date_time_unref)
PX_DEFINE_GPTR_DELETER(GDir, g_dir_close)
PX_DEFINE_GPTR_DELETER(GKeyFile, g_key_file_free)
PX_DEFINE_GPTR_DELETER(GList, g_list_free) // the list only, not what it points to
PX_DEFINE_GPTR_DELETER(GTimeZone, g_time_zone_unref)
PX_DEFINE_GPTR_DELETER(GVariantBuilder, g_variant_builder_unref)
PX_DEFINE_GPTR_DELETER(GVariantIter, g_variant_iter_free)
PX_DEFINE_GPTR_DELETER(gchar*, g_strfreev)

template <> struct GPtrDeleter<GString> {
    void operator()(GString* p) const { g_string_free(p, TRUE); }
};

template <typename T> using GUniquePtr = std::unique_ptr<T, GPtrDeleter<T>>;

// Out-pointer helper for functions that fill a `T**` (usually GError**):
//   GUniquePtr<GError> error; call(..., &GOutPtr(error));
template <typename T> class GOutPtr {
public:
    explicit GOutPtr(GUniquePtr<T>& target)
        : m_target(target)
    {
    }
    ~GOutPtr() { m_target.reset(m_ptr); }
    GOutPtr(const GOutPtr&) = delete;
    GOutPtr& operator=(const GOutPtr&) = delete;
    T** operator&() { return &m_ptr; }

private:
    GUniquePtr<T>& m_target;
    T* m_ptr { nullptr };
};
