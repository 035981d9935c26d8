// Test helpers for code on the window layer: the user's clicks, drags, keys
// and wheel as the real widgets receive them, event processing, waiting for
// a condition, scripted answers for the UI service and drivers for modal
// dialogs. Qt-free, for tests of every layer above.
//
// StartApp, before the toolkit starts, gives the offscreen platform (also
// one the caller chose) a 1280 x 1024 screen from a file of this process's
// own, and sets QT_FONT_DPI=96 and the font; it fails the test when
// IPAPGothic or IPAGothic is not installed. A reviewer may run the same tests in a real
// window (QT_QPA_PLATFORM=xcb under xvfb-run), which stays as chosen.
#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/service.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"

namespace plat::ui::testing {

// Starts the application object once per process; false when the font is
// missing (the failure is reported).
bool StartApp();

void ProcessEvents();
// Processes events until cond() holds; false after timeout_ms.
bool WaitFor(const std::function<bool()>& cond, int timeout_ms = 5000);

// Mouse input at a point in window's client coordinates. While a window
// holds the capture, the events go to it, as the system sends them.
void MouseDown(Window& window, Point p, MouseButton b = MouseButton::Left, unsigned mk = 0);
void MouseUp(Window& window, Point p, MouseButton b = MouseButton::Left, unsigned mk = 0);
void DoubleClickEvent(Window& window, Point p, MouseButton b = MouseButton::Left);
void MouseMove(Window& window, Point p, unsigned mk = 0);
// Down, up.
void Click(Window& window, Point p, MouseButton b = MouseButton::Left);
// Down, up, double-click, up: a double click as the system delivers it.
void DoubleClick(Window& window, Point p, MouseButton b = MouseButton::Left);
// Press at the first point, moves through the others, release at the last.
void Drag(Window& window, const std::vector<Point>& points);
// Wheel by delta (120 a notch) over a client point.
void Wheel(Window& window, Point p, int delta);

// Key down and up to the window's widget (through the pre-translation walk).
void KeyDown(Window& window, unsigned vk, unsigned mk = 0);
void KeyUp(Window& window, unsigned vk, unsigned mk = 0);
void Key(Window& window, unsigned vk, unsigned mk = 0);

// What a user does to a control.
void ClickButton(Control& control);
void TypeText(Control& control, const std::string& cp932);
// Typing characters given in UTF-8 (also ones CP932 lacks).
void TypeUtf8(Control& control, const std::string& utf8);
void ChooseComboItem(ComboBox& combo, int index);

// The colour of one pixel of a surface (kNoColour outside).
Colour PixelAt(const gfx::Surface& surface, int x, int y);

// Drivers for modal dialogs, used in order. A dialog run with no driver left
// fails the test and ends with 2 at once; drivers left unused at the end fail
// it too.
class ModalDrivers {
 public:
  ModalDrivers();
  ~ModalDrivers();
  void Expect(std::function<void(Dialog&)> driver);
  int Runs() const { return m_runs; }

 private:
  std::deque<std::function<void(Dialog&)>> m_drivers;
  int m_runs = 0;
};

// Drivers for popup menus, used in order, like ModalDrivers: each gets the
// menu as it is opened (grayed items included) and returns the id chosen.
class MenuDrivers {
 public:
  MenuDrivers();
  ~MenuDrivers();
  void Expect(std::function<int(PopupMenu&)> driver);
  int Runs() const { return m_runs; }

 private:
  std::deque<std::function<int(PopupMenu&)>> m_drivers;
  int m_runs = 0;
};

// The real service's next file dialog (the toolkit's own): once it lists
// at least `rows` entries (or after three seconds) what it shows is noted
// in `seen` (UTF-8), `typed` (UTF-8; empty: nothing) goes into its name
// field and its accept button is pressed; a dialog that refuses the name is
// cancelled.
struct FileDialogSight {
  std::vector<std::string> listed;   // the entries of its folder, in its order
  std::vector<std::string> filters;  // the filter box's texts
  std::string name;                  // the name field
};
void AnswerNextFileDialog(size_t rows, const std::string& typed, FileDialogSight* seen);

// A UI service answering from a script. Every prompt must have been
// expected, in order, and every expected answer must be used.
class ScriptedUi : public UiService {
 public:
  struct Call {
    std::string kind;  // "MessageBox", "SaveFile", "OpenFiles", "PickFolder", "OpenDocument"
    std::string text;  // message text, title or path (CP932)
    std::string caption;
    unsigned type = 0;
  };
  ScriptedUi();
  ~ScriptedUi() override;

  void ExpectMessageBox(int answer);
  // nullopt: Cancel.
  void ExpectSaveFile(std::optional<std::string> path);
  void ExpectOpenFiles(std::optional<std::vector<std::string>> paths);
  void ExpectPickFolder(std::optional<std::string> folder);
  void ExpectOpenDocument(bool ok);
  const std::vector<Call>& Calls() const { return m_calls; }

  int MessageBox(Window* owner, const std::string& text, const std::string& caption,
                 unsigned type) override;
  bool SaveFile(const FileDialogRequest& request, std::string* path) override;
  bool OpenFiles(const FileDialogRequest& request, std::vector<std::string>* paths) override;
  bool PickFolder(Window* owner, const std::string& title, const std::string& initial,
                  std::string* folder) override;
  bool OpenDocument(const std::string& path) override;
  Rect WorkArea() override { return RealUi().WorkArea(); }
  int Metric(int index) override { return RealUi().Metric(index); }
  Colour SysColor(int index) override { return RealUi().SysColor(index); }

 private:
  struct Answer {
    std::string kind;
    int button = 0;
    std::optional<std::vector<std::string>> paths;
    bool ok = false;
  };
  bool Take(const std::string& kind, Answer* a);
  std::deque<Answer> m_answers;
  std::vector<Call> m_calls;
};

}  // namespace plat::ui::testing
