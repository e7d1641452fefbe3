/* A window offering one file as a drag source, so end-to-end tests can drop real files. */
#include <gtk/gtk.h>

/* Set in main before the window is shown, and read by onGet each time a drop target asks for the
   data. */
static gchar *uri;

static void onGet(GtkWidget *w, GdkDragContext *c, GtkSelectionData *data, guint info, guint time, gpointer user) {
  (void)w, (void)c, (void)info, (void)time, (void)user;
  gchar *uris[] = {uri, NULL};
  gtk_selection_data_set_uris(data, uris);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  /* The argument must be an absolute path; for a relative one g_filename_to_uri returns NULL. */
  uri = g_filename_to_uri(argv[1], NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "nivra-drag-source");
  gtk_window_move(GTK_WINDOW(window), 1400, 10);
  GtkWidget *button = gtk_button_new_with_label("drag");
  gtk_widget_set_size_request(button, 150, 100);
  gtk_container_add(GTK_CONTAINER(window), button);
  /* Makes the button a drag source with no targets yet. The URI targets are added by the next
     call, which needs the source to exist. */
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(button);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(onGet), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
