// The real web view under the test display: once the host's answers are attached, the view has
// no drop target left, so the toolkit refuses whatever is dropped on it.
#include "app/ScriptDialogs.h"

#include "util/GRefPtr.h"

#include <gtest/gtest.h>

namespace {

int dropTargetsOf(GtkWidget* widget)
{
    int count = 0;
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto controller = adoptGRef(G_OBJECT(g_list_model_get_item(controllers, i)));
        count += GTK_IS_DROP_TARGET_ASYNC(controller.get()) || GTK_IS_DROP_TARGET(controller.get());
    }
    g_object_unref(controllers);
    return count;
}

TEST(ScriptDialogsView, TheWebViewRefusesEveryDrop)
{
    if (!gtk_init_check())
        GTEST_SKIP() << "no display";
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    auto* webView = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_window_set_child(window, GTK_WIDGET(webView));
    ASSERT_GT(dropTargetsOf(GTK_WIDGET(webView)), 0) << "the engine takes drops by itself";
    {
        ScriptDialogs dialogs(webView, window, [] { return false; });
        EXPECT_EQ(dropTargetsOf(GTK_WIDGET(webView)), 0);
    }
    gtk_window_destroy(window);
}

} // namespace
