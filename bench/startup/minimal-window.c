/* The yardstick for the host's start-up time and memory: the smallest WebKitGTK 6.0 window
 * program that shows the same page the same way (bytes loaded with the page's folder as base). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit/webkit.h>

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    (void)view;
    (void)data;
    /* Standard output is fully buffered when it goes to a pipe, so without the flush a program
       waiting for this line would see it only at exit. */
    if (event == WEBKIT_LOAD_FINISHED) {
        printf("Page loaded\n");
        fflush(stdout);
    }
}

static void on_activate(GtkApplication* app, gpointer page)
{
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);

    char* contents = NULL;
    gsize length = 0;
    /* When the page cannot be read, the window still opens, but empty. */
    if (g_file_get_contents(page, &contents, &length, NULL)) {
        char* folder = g_path_get_dirname(page);
        char* uri = g_filename_to_uri(folder, NULL, NULL);
        char* base = g_strconcat(uri, "/", NULL);
        /* The GBytes takes over contents, so contents must not be freed here. */
        GBytes* bytes = g_bytes_new_take(contents, length);
        webkit_web_view_load_bytes(WEBKIT_WEB_VIEW(view), bytes, "text/html", "UTF-8", base);
        g_bytes_unref(bytes);
        g_free(base);
        g_free(uri);
        g_free(folder);
    }
    gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PAGE\n", argv[0]);
        return 2;
    }
    GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), argv[1]);
    /* The page path is held back from GApplication, which would take it for a file to open and,
       without the flag for that, fail instead of activating. */
    char* args[] = { argv[0], NULL };
    int status = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    return status;
}
