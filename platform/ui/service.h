// The one service through which the program prompts the user and asks the
// desktop: message boxes, file and folder dialogs, opening a document, the
// work area, metrics and colours. The real one shows toolkit dialogs (the
// toolkit's own, never the desktop's); tests install a scripted one.
//
// Paths are in the program's form (CP932, "\" separators). A name picked in
// a dialog that CP932 cannot hold is refused: the call answers Cancel.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace plat::ui {

class Window;

struct FileDialogRequest {
  Window* owner = nullptr;
  std::string title;          // CP932
  std::string folder;         // initial folder, program form
  std::string file_name;      // initial name (save)
  std::string default_ext;    // without the dot
  // Filter pairs as the program writes them: "CSV Files(*.csv)|*.csv||".
  std::string filter;
};

class UiService {
 public:
  virtual ~UiService() = default;
  // plat::kMb* type; returns plat::kId*.
  virtual int MessageBox(Window* owner, const std::string& text, const std::string& caption,
                         unsigned type) = 0;
  virtual bool SaveFile(const FileDialogRequest& request, std::string* path) = 0;
  virtual bool OpenFiles(const FileDialogRequest& request, std::vector<std::string>* paths) = 0;
  virtual bool PickFolder(Window* owner, const std::string& title, const std::string& initial,
                          std::string* folder) = 0;
  // Opens a document with the desktop's viewer; false when it could not.
  virtual bool OpenDocument(const std::string& path) = 0;
  virtual Rect WorkArea() = 0;
  virtual int Metric(int index) = 0;
  virtual Colour SysColor(int index) = 0;
};

// The service in use (the real one unless a test installed another).
UiService& Ui();
// Installs a service (not owned); null restores the real one.
void SetUiService(UiService* service);
// The real service.
UiService& RealUi();

// A path picked in a dialog (UTF-8, the system's form) in the program's form;
// false when CP932 cannot hold it, since it would name another file.
bool PickedPathToProgram(const std::string& utf8, std::string* program_path);

// Splits a filter text "A|*.a;*.b|B|*.c||" into (name, patterns) pairs.
std::vector<std::pair<std::string, std::string>> SplitFilter(const std::string& filter);

}  // namespace plat::ui
