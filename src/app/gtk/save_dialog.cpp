/*
 * Shows a native save dialog without blocking and reports the outcome through a callback. A
 * heap-allocated state travels with the response signal, and the response handler both calls back
 * and frees it.
 */
#include "app/gtk/save_dialog.hpp"

#include <gtk/gtk.h>

namespace zentik::app::gtk {

namespace {

struct DialogState {
    GtkFileChooserNative* dialog;
    std::function<void(std::optional<std::filesystem::path>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* state = static_cast<DialogState*>(data);
    std::optional<std::filesystem::path> path;
    // The path stays empty for every other response, and also when the chooser has no local file
    // name to give.
    if (response == GTK_RESPONSE_ACCEPT) {
        char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (file) path = std::filesystem::path(file);
        g_free(file);
    }
    state->done(std::move(path));
    // Drops the reference taken at creation. The state goes with it, so nothing may use either
    // afterwards.
    g_object_unref(state->dialog);
    delete state;
}

}  // namespace

void show_save_dialog(const commands::SaveDialogRequest& request,
                      std::function<void(std::optional<std::filesystem::path>)> done) {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name.c_str());
    // The extension is expected without its dot: "csv" becomes the pattern "*.csv".
    gtk_file_filter_add_pattern(filter, ("*." + request.filter_ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
    // GTK does not keep a native dialog alive by itself, so this state holds the reference until
    // the user responds.
    auto* state = new DialogState{dialog, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace zentik::app::gtk
