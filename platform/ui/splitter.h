// A splitter of two rows in one column. Panes are windows created with the
// splitter as their parent and then placed in a row; the bar between them is
// dragged by the user, never past a row's minimum height, and where it is
// left becomes row 0's wanted height. Commands and
// notifications of the panes' controls go on to the splitter's parent.
#pragma once
#include "platform/ui/window.h"

namespace plat::ui {

class Splitter : public Window {
 public:
  bool Create(Window* parent, const Rect& rect, int id = 0);
  // Puts pane (a child of this splitter) into row 0 or 1.
  bool SetPane(int row, Window& pane);
  Window* GetPane(int row) const;
  // Row 0's wanted height and each row's minimum (32 unless set).
  void SetRowInfo(int row, int ideal, int minimum);
  void RecalcLayout();
  int GetRowHeight(int row) const;
  // The pane holding the keyboard focus (null when the focus is elsewhere),
  // and making a pane active gives it the focus.
  Window* GetActivePane() const;
  void SetActivePane(int row);

  void OnCommand(int id, int code) override;
  void OnNotify(int id, int code, const void* info) override;

 private:
  Window* m_panes[2] = {nullptr, nullptr};
  int m_ideal[2] = {-1, -1};
  int m_minimum[2] = {32, 32};
};

}  // namespace plat::ui
