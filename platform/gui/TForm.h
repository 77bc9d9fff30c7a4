// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FormLayout.h"
#include "GuiTypes.h"
#include "TControl.h"

class TApplication;
class TMediaPlayer;

// A top-level window built from a layout description. Left, Top, Width and Height are the outer
// frame's values in screen pixels; ClientWidth and ClientHeight the inside. The form owns the
// components of its layout and frees them with itself. Only the application's main form has a
// taskbar entry; the others skip the taskbar and the pager.
// Thread: the GUI thread.
class TForm : public QWidget {
 public:
  // Raises Exception naming the entry when a component's parent is not a control the layout
  // created before it.
  TForm(TApplication* owner, const FormLayout& layout);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  std::string Caption() const { return ToStdString(windowTitle()); }
  void SetCaption(const std::string& caption) { setWindowTitle(ToQString(caption)); }

  int Left() const { return OuterRect().x(); }
  int Top() const { return OuterRect().y(); }
  int Width() const { return OuterRect().width(); }
  int Height() const { return OuterRect().height(); }
  int ClientWidth() const { return width(); }
  int ClientHeight() const { return height(); }
  // Moving by one coordinate; a value equal to the current one does not move the window.
  void SetLeft(int left);
  void SetTop(int top);

  // The window's system handle; the native window is created now if it does not exist yet.
  HWND Handle();

  // Makes the window visible and brings it to the front. When it goes from hidden to shown,
  // OnShow runs first (inside the event guard).
  void Show();
  // Closes the window: the application's main form ends the program, any other form hides.
  void Close();

  TNotifyEvent OnShow;

  // The component of the layout with that name and class, or nullptr. The class is checked
  // with dynamic_cast: findChild would match the platform's controls by their nearest Qt class,
  // which they share with each other (TImage and TLabel are both QLabels to Qt).
  template <class T>
  T* FindComponent(std::string_view name) const {
    return dynamic_cast<T*>(FindNamed(name));
  }
  TMediaPlayer* FindMediaPlayer(std::string_view name) const;
  // The same, for components the window cannot do without: raises Exception naming the window
  // and the component when the layout has none of that name and class.
  template <class T>
  T* Component(std::string_view name) const {
    if (T* found = FindComponent<T>(name)) return found;
    NoSuchComponent(name);
  }
  TMediaPlayer* MediaPlayer(std::string_view name) const;

 protected:
  // The pointer coming over the window, or the window becoming active, is a note likely soon:
  // the form's media players get their device ready (TMediaPlayer::Wake).
  void enterEvent(QEnterEvent* event) override;
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The outer frame in screen pixels. The window manager's own account of its frame is taken
  // where it gives one: Qt's copy can miss a frame that was added after the window was mapped.
  QRect OuterRect() const;
  WId NativeWindow() const;
  [[noreturn]] void NoSuchComponent(std::string_view name) const;
  QObject* FindNamed(std::string_view name) const;
  void CreateComponents(const FormLayout& layout);
  void ApplyTabOrder(const FormLayout& layout);
  void FitOuterSize();
  // Resizes the client area, noting the size as one the form asked for.
  void AskForSize(QSize size);
  void MoveFrameTo(QPoint frameTopLeft);

  struct NamedComponent {
    std::string name;
    // Owned by the form through Qt's parent chain; a component deleted early reads as absent.
    QPointer<QObject> object;
  };
  std::vector<NamedComponent> components_;
  struct NamedPlayer {
    std::string name;
    std::unique_ptr<TMediaPlayer> player;
  };
  TApplication* owner_;
  std::vector<NamedPlayer> media_players_;
  // Outer size wanted by the layout, applied once the window manager has given the frame, and
  // kept while the window settles unless the user resizes the window meanwhile.
  QSize outer_size_;
  bool outer_size_pending_ = false;
  // The sizes the form itself asked for while it keeps the outer size; a resize to any other
  // one came from the user.
  std::vector<QSize> sizes_asked_;
  // The window manager reports the frame some time after mapping, not always with a move.
  QTimer frame_poll_;
  int frame_polls_left_ = 0;
  // The window manager's frame as last asked; asked again after the window moved, was resized
  // or shown, so that an idle window costs no round trips to the display server.
  mutable std::optional<QMargins> wm_frame_;
  mutable bool wm_frame_asked_ = false;
};
