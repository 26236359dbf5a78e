#pragma once

#include <gtk/gtk.h>

class PXAppDelegate;

// The application object: a single-instance GtkApplication. A second launch presents the
// running host's window instead of starting another host.
G_BEGIN_DECLS
#define PD_TYPE_APPLICATION (pd_application_get_type())
G_DECLARE_FINAL_TYPE(PDApplication, pd_application, PD, APPLICATION, GtkApplication)
G_END_DECLS

// The delegate is made by the factory at startup (when the display is open) and owned by the application.
using PXAppDelegateFactory = PXAppDelegate* (*)(GtkApplication*, void* userData);
PDApplication* pdApplicationNew(const char* applicationID, PXAppDelegateFactory, void* userData);
PXAppDelegate* pdApplicationGetDelegate(PDApplication*);
// True when startup failed (the failure is in the log) and the application quit at once.
bool pdApplicationStartupFailed(PDApplication*);
