/*
 * Lets a worker thread ask the user for files or folders through GTK, which belongs to the main
 * thread. pick_paths posts the building of the chooser to the main loop and blocks on a future;
 * on_response later runs on that loop and fulfils the promise. Called on the main thread,
 * pick_paths would block the very loop that has to show the dialog.
 */
#include "shell/dialogs.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "shell/main_thread.hpp"

namespace vorlik::shell {

namespace {

using Answer = std::optional<std::vector<std::filesystem::path>>;

struct Pending {
  std::promise<Answer> answer;
};

// Takes ownership of the Pending that pick_paths handed to the signal and frees it on return; the
// future keeps the result alive beyond that. `picked` is engaged only on accept, so cancelling or
// closing the dialog gives none rather than an empty list.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  Answer picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    picked.emplace();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item != nullptr; item = item->next) {
      picked->emplace_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
  }
  pending->answer.set_value(std::move(picked));
  g_object_unref(dialog);
}

}  // namespace

Answer pick_paths(std::shared_ptr<GtkWindowHandle> parent, const ipc::FileDialog& dialog) {
  auto* pending = new Pending;
  auto answered = pending->answer.get_future();
  // The closure runs later on another thread, so it holds its own copy of `dialog` and a share of
  // `parent`.
  post_to_main([parent = std::move(parent), dialog, pending] {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        dialog.title.c_str(), parent ? parent->gtk_window() : nullptr,
        dialog.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), dialog.multiple);
    for (const auto& [name, patterns] : dialog.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, name.c_str());
      for (const auto& pattern : patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  // A person is choosing: there is no fair bound on how long that takes.
  return answered.get();
}

}  // namespace vorlik::shell
