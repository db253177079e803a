#pragma once
// File dialogs: each is one `zenity` process (the first on PATH), started by
// the caller on the window thread and waited for on a detached thread that
// holds a clone of the App's message sender, the repaint handle and what
// turns the choice into a message. A choice is sent as one AppMessage and a
// frame is asked for; a cancel sends nothing. Dialogs still open when the
// App goes are killed and reaped.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/channel.hpp"
#include "platform/error.hpp"
#include "platform/process.hpp"
#include "zemt-app/launch.hpp"

namespace zemt::app {

// What dialogs send to the window thread, in this order of variants.
struct OutputFolder {
    std::filesystem::path path;
};
struct GameFolder {
    std::string game;
    std::filesystem::path path;
};
struct ExtraFolder {
    std::string game;
    std::filesystem::path path;
};
struct OpenLevel {
    std::filesystem::path path;
};
struct LibraryFolder {
    std::filesystem::path path;
};
struct BundleFolder {
    std::filesystem::path path;
};
struct CheckFiles {
    std::vector<std::filesystem::path> paths;
};
struct CacheFile {
    std::filesystem::path path;
};
struct CacheFolder {
    std::filesystem::path path;
};
using AppMessage = std::variant<OutputFolder, GameFolder, ExtraFolder, OpenLevel, LibraryFolder, BundleFolder,
                                CheckFiles, CacheFile, CacheFolder>;

// The dialog processes still running. Each waiter thread holds its entry;
// `kill_all` (the destructor) kills and reaps every process not yet reaped,
// so that no dialog outlives the window.
class DialogProcesses {
public:
    struct Entry {
        std::mutex mu;
        platform::Child child;
        bool reaped = false;
    };
    DialogProcesses() : state_(std::make_shared<State>()) {}
    ~DialogProcesses() { kill_all(); }
    DialogProcesses(const DialogProcesses&) = delete;
    DialogProcesses& operator=(const DialogProcesses&) = delete;

    std::shared_ptr<Entry> add(platform::Child child);
    void remove(const std::shared_ptr<Entry>& entry);
    void kill_all();
    std::size_t open_count() const;

    struct State {
        mutable std::mutex mu;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> shared() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// What a dialog is: its zenity words, and whether several files may be picked.
struct DialogKind {
    std::vector<std::string> args;
    bool multiple = false;
};
DialogKind file_dialog(std::string_view filter_name, std::vector<std::string> extensions, bool multiple);
DialogKind folder_dialog();

// A zenity's standard output and exit code as the picked paths: exit 0 is a
// choice, its output less the last line feed, split at line feeds when
// several files may be picked; any other exit, or no path, is a cancel.
std::optional<std::vector<std::filesystem::path>> dialog_choice(int exit_code, std::string output, bool multiple);

// Starts a dialog whose choice `make` turns into the message to send (none:
// send nothing). A zenity that cannot be found or started is the error.
using MakeMessage = std::function<std::optional<AppMessage>(std::vector<std::filesystem::path>)>;
platform::Status start_dialog(DialogProcesses& dialogs, const DialogKind& kind, platform::Sender<AppMessage> sender,
                              RepaintHandle repaint, MakeMessage make);

struct App;

// The seven dialogs. A failure to start one sets the notice
// "The file dialog did not open: " with the reason.
void open_level_dialog(App& app, const RepaintHandle& repaint);   // OpenLevel
void check_files_dialog(App& app, const RepaintHandle& repaint);  // CheckFiles: the stores picked
void cache_file_dialog(App& app, const RepaintHandle& repaint);   // CacheFile: the first store picked
void cache_folder_dialog(App& app, const RepaintHandle& repaint);
void bundle_folder_dialog(App& app, const RepaintHandle& repaint);
void output_folder_dialog(App& app, const RepaintHandle& repaint);
// The folder dialog with a callback, called on the dialog's thread with the
// chosen folder.
void folder_dialog_with(App& app, const RepaintHandle& repaint,
                        std::function<AppMessage(std::filesystem::path)> callback);

inline constexpr std::string_view kDialogNotice = "The file dialog did not open: ";
inline constexpr std::string_view kFolderNotKeptNotice = "The folder was not kept: its name is not valid UTF-8: ";

}  // namespace zemt::app
