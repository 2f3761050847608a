#pragma once
// Owning holders for GLib objects, and the GTK-thread helpers the desktop files share.
#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>
#include <glib-object.h>

namespace korvel::desktop {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over the reference a *_new function returned.
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

struct GErrorFree {
  void operator()(GError* error) const noexcept {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// Runs `fn` on the GTK thread, from any thread. An exception it throws is logged, never let into GLib.
void run_on_main(std::function<void()> fn);

// Runs `fn(object)` on the GTK thread once it is idle, holding a reference to `object` until then: a window
// closed meanwhile is still a valid (if destroyed) object when the callback runs.
void idle_with(gpointer object, void (*fn)(gpointer object));

// The system's default handler for `uri`; the error text when there is none.
bool launch_uri(const std::string& uri, std::string* error);

}  // namespace korvel::desktop
