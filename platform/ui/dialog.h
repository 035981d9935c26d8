// Dialogs from templates, and the simple controls.
//
// A template gives the dialog's size in dialog units, its font and style and
// its controls (id, kind, CP932 text, rectangle in dialog units, style).
// Dialog units become pixels from the font's base units as the system
// computes them: the average width of the 52 letters A-Z a-z (rounded) and
// the font's height; x pixels = du * base_x / 4, y pixels = du * base_y / 8
// (rounded down as MulDiv rounds). Every template face is shown in the
// layer's font at a fixed pixel size (points * 96 / 72).
//
// Ids: GetItem of an unknown id gives null; a template with an id twice
// fails to create. Enter and Escape are never taken by a dialog (they go to
// the focused control), except in a dialog with kDialogAboutBox, where Enter
// ends it with 1 and Escape with 2.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace plat::ui {

enum class ControlKind {
  Static,       // text label
  Picture,      // empty frame (drawn into by its owner)
  GroupBox,
  Button,       // push button
  DefButton,    // push button drawn as default (Enter is still not taken)
  CheckBox,
  RadioButton,
  Edit,
  ComboBox,     // drop-down list
  ComboEdit,    // drop-down with an edit field
  ReportList,   // report-view list (report_list.h)
};

// Control styles.
enum : unsigned {
  kCtlHidden = 0x1,
  kCtlDisabled = 0x2,
  kCtlReadOnly = 0x4,    // edit
  kCtlMultiLine = 0x8,   // edit
  kCtlRight = 0x10,      // text alignment
  kCtlCenter = 0x20,
  kCtlBorder = 0x40,
  kCtlOwnerData = 0x80,  // report list
  kCtlShowSelAlways = 0x100,
  kCtlSingleSel = 0x200,
};

struct ControlTemplate {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  std::string text;  // CP932
  Rect rect;         // dialog units: left, top, right, bottom
  unsigned style = 0;
};

// Dialog styles.
enum : unsigned {
  kDialogChild = 0x1,      // a child panel, no title bar
  kDialogCaption = 0x2,
  kDialogResizable = 0x4,
  kDialogAboutBox = 0x8,   // Enter and Escape end it
  kDialogHidden = 0x10,    // a child created hidden
};

struct DialogTemplate {
  int width = 0;   // dialog units
  int height = 0;
  std::string caption;  // CP932
  std::string font_face = "MS UI Gothic";
  int font_points = 9;
  unsigned style = kDialogCaption;
  std::vector<ControlTemplate> controls;
};

// Colours a dialog gives a control (OnCtlColor); kNoColour keeps the default.
struct CtlColor {
  Colour text = kNoColour;
  Colour background = kNoColour;
};

class Control : public Window {
 public:
  ControlKind Kind() const { return m_kind; }
  // Builds the toolkit control as a child of parent.
  virtual bool CreateControl(Window* parent, const ControlTemplate& t, const Rect& pixels);
  void SetText(const std::string& text) override;
  std::string GetText() const override;
  // Buttons: checked state (0, 1).
  void SetCheck(int state);
  int GetCheck() const;
  // Edits: selection (-1 as start clears it; end -1 or beyond means the end;
  // a multi-line edit also scrolls the caret into view); read-only.
  void SetSel(int start, int end);
  void SetReadOnly(bool ro);
  void ApplyColours(const CtlColor& c);

  // Called by the implementation when the user changed the control.
  void UserChanged(int code);

 protected:
  ControlKind m_kind = ControlKind::Static;
  std::string m_set_bytes;      // the text as set
  std::u16string m_set_shown;   // what was shown for it
};

class ComboBox : public Control {
 public:
  bool CreateControl(Window* parent, const ControlTemplate& t, const Rect& pixels) override;
  int AddString(const std::string& text);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  std::string GetLBText(int index) const;
  void ShowDropDown(bool show);
};

class Dialog : public Window {
 public:
  explicit Dialog(DialogTemplate t);
  ~Dialog() override;

  const DialogTemplate& Template() const { return m_template; }

  // Uses `control` (not owned) in place of the control the template makes
  // for id; call before creation. Its kind must fit the template's.
  void Bind(int id, Control& control);

  // A child dialog (panel) inside parent at (0, 0) with the template size.
  bool CreateChild(Window* parent);
  // A top-level dialog with an owner opens centred over the owner and inside
  // the work area; when its initialisation changes its size but leaves its
  // place, it is placed so once more for the new size.
  //
  // A top-level dialog that runs without a loop of its own (a hidden main
  // window, a tool's window); shown unless kDialogHidden.
  bool CreateModeless(Window* owner = nullptr);
  // Runs the dialog modally; the result of EndDialog (1 or 2).
  int DoModal(Window* owner = nullptr);
  void EndDialog(int result);
  bool InModal() const { return m_in_modal; }

  Control* GetItem(int id) const;
  template <class T>
  T* GetItemAs(int id) const { return dynamic_cast<T*>(GetItem(id)); }

  // Pixels for a rectangle in dialog units, and the base units.
  Rect MapDialogRect(const Rect& du) const;
  Size BaseUnits() const { return m_base; }

  virtual bool OnInitDialog() { return true; }
  // Colours for a control; asked at creation and after each text, selection
  // or item change of that control.
  virtual std::optional<CtlColor> OnCtlColor(int id) { (void)id; return std::nullopt; }
  void OnClose() override { EndDialog(2); }
  bool PreTranslateKey(const KeyMessage& key) override;

  // Asks OnCtlColor again for id and applies it.
  void RefreshCtlColor(int id);

 private:
  bool Build(Window* parent, bool child);
  void PlaceOver(Window* owner);
  // OnInitDialog, then the placement again when it resized the dialog.
  bool InitAndPlace(Window* owner);

  DialogTemplate m_template;
  std::map<int, Control*> m_items;
  std::vector<std::unique_ptr<Control>> m_owned;
  std::map<int, Control*> m_bound;
  Size m_base;
  bool m_in_modal = false;
  int m_result = 2;
  void* m_loop = nullptr;
};

}  // namespace plat::ui
