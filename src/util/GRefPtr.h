/*
 * Keeps one reference to a GLib object for as long as the holder lives and drops it once. GRefPtr
 * does the bookkeeping and leaves the counting to GRefPtrTraits, which uses the GObject calls
 * unless a specialisation below names others. Copies take a further reference, while moves,
 * adoptGRef() and leakRef() pass on an existing one without touching the count.
 */
#pragma once

#include <glib-object.h>
#include <utility>

// A counted reference to a GObject (or any type with a GRefPtrTraits specialisation).
// adoptGRef() takes over a reference the caller already owns; the constructor takes a new one.
template <typename T> struct GRefPtrTraits {
    static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
    static void unref(T* p) { g_object_unref(p); }
};

template <typename T> class GRefPtr {
public:
    GRefPtr() = default;
    GRefPtr(std::nullptr_t) { }
    explicit GRefPtr(T* p)
        : m_ptr(p ? GRefPtrTraits<T>::ref(p) : nullptr)
    {
    }
    GRefPtr(const GRefPtr& other)
        : GRefPtr(other.m_ptr)
    {
    }
    GRefPtr(GRefPtr&& other) noexcept
        : m_ptr(std::exchange(other.m_ptr, nullptr))
    {
    }
    ~GRefPtr() { clear(); }

    // `other` arrives by value, already copied or moved, and takes the old reference away with it
    // when it is destroyed.
    GRefPtr& operator=(GRefPtr other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    GRefPtr& operator=(std::nullptr_t)
    {
        clear();
        return *this;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr; }
    bool operator==(const GRefPtr& other) const { return m_ptr == other.m_ptr; }

    // Hands the reference to the caller.
    T* leakRef() { return std::exchange(m_ptr, nullptr); }

    void clear()
    {
        // The member is emptied before the unref, which can run finalizers: code that comes back
        // to this holder finds null and cannot drop the reference twice.
        if (T* p = std::exchange(m_ptr, nullptr))
            GRefPtrTraits<T>::unref(p);
    }

    template <typename U> friend GRefPtr<U> adoptGRef(U*);

private:
    T* m_ptr { nullptr };
};

template <typename T> GRefPtr<T> adoptGRef(T* p)
{
    GRefPtr<T> result;
    result.m_ptr = p;
    return result;
}

template <> struct GRefPtrTraits<GVariant> {
    // A new GVariant is floating; sinking takes that reference over, and on one already sunk it
    // adds a reference.
    static GVariant* ref(GVariant* p) { return g_variant_ref_sink(p); }
    static void unref(GVariant* p) { g_variant_unref(p); }
};
template <> struct GRefPtrTraits<GBytes> {
    static GBytes* ref(GBytes* p) { return g_bytes_ref(p); }
    static void unref(GBytes* p) { g_bytes_unref(p); }
};
template <> struct GRefPtrTraits<GMainContext> {
    static GMainContext* ref(GMainContext* p) { return g_main_context_ref(p); }
    static void unref(GMainContext* p) { g_main_context_unref(p); }
};
template <> struct GRefPtrTraits<GMainLoop> {
    static GMainLoop* ref(GMainLoop* p) { return g_main_loop_ref(p); }
    static void unref(GMainLoop* p) { g_main_loop_unref(p); }
};
template <> struct GRefPtrTraits<GSource> {
    static GSource* ref(GSource* p) { return g_source_ref(p); }
    static void unref(GSource* p) { g_source_unref(p); }
};
template <> struct GRefPtrTraits<GUri> {
    static GUri* ref(GUri* p) { return g_uri_ref(p); }
    static void unref(GUri* p) { g_uri_unref(p); }
};
template <> struct GRefPtrTraits<GVariantType> {
    // This type has no count, so each "reference" is a copy of its own to free. Two holders copied
    // from one another therefore compare unequal, as operator== compares addresses.
    static GVariantType* ref(GVariantType* p) { return g_variant_type_copy(p); }
    static void unref(GVariantType* p) { g_variant_type_free(p); }
};
