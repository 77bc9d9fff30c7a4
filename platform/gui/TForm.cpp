// SPDX-License-Identifier: GPL-3.0-or-later
#include "TForm.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>
#include <map>

#include "Accessibility.h"
#include "EventGuard.h"
#include "Exception.h"
#include "FirstPaintGate.h"
#include "FrameExtents.h"
#include "Pictures.h"
#include "TApplication.h"
#include "TButton.h"
#include "TEdit.h"
#include "TGroupBox.h"
#include "TImage.h"
#include "TLabel.h"
#include "TMediaPlayer.h"
#include "TTimer.h"
#include "TaskbarState.h"

namespace {
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The layout's face has no Hangul; the Korean faces follow it in the fallback list.
QFont LayoutFont(int pixelHeight) {
  QFont font;
  font.setFamilies({"MS Sans Serif", "NanumGothic", "NanumBarunGothic", "Noto Sans CJK KR"});
  font.setPixelSize(pixelHeight);
  return font;
}

template <class Control>
Control* Place(Control* control, const ComponentLayout& c) {
  control->setObjectName(Q(c.name));
  control->setGeometry(c.left, c.top, c.width, c.height);
  if (c.fontHeight > 0) control->setFont(LayoutFont(c.fontHeight));
  if (c.tabOrder < 0) control->setFocusPolicy(Qt::NoFocus);
  return control;
}
}  // namespace

TForm::TForm(TApplication* owner, const FormLayout& layout) : owner_(owner) {
  setObjectName(Q(layout.name));
  setWindowTitle(Q(layout.caption));
  setFont(LayoutFont(layout.fontHeight));
  if (!layout.icon.empty()) setWindowIcon(IconFromPicture(Q(layout.icon)));

  if (layout.borderStyle == TFormBorderStyle::bsSingle) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (layout.borderIcons & biSystemMenu) {
      flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (layout.borderIcons & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
    if (layout.borderIcons & biMaximize) flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
  } else {
    setWindowFlags(Qt::Window);
  }

  if (layout.clientSized) {
    if (layout.borderStyle == TFormBorderStyle::bsSingle) {
      setFixedSize(layout.width, layout.height);
    } else {
      resize(layout.width, layout.height);
    }
  } else {
    // Until the frame is known, the client takes the outer size; FitOuterSize corrects it.
    outer_size_ = QSize(layout.width, layout.height);
    outer_size_pending_ = true;
    AskForSize(outer_size_);
  }
  // After mapping, ask for the frame until the window manager has put one on.
  frame_poll_.setInterval(50);
  connect(&frame_poll_, &QTimer::timeout, this, [this] {
    wm_frame_asked_ = false;
    FitOuterSize();
    const bool framed = OuterRect().size() != size();
    if ((framed && !outer_size_pending_) || --frame_polls_left_ <= 0) {
      frame_poll_.stop();
      FitOuterSize();
    }
  });
  move(layout.left, layout.top);

  CreateComponents(layout);
  ApplyTabOrder(layout);
  // A top-level window is a frame to assistive tools, not a bare panel.
  SetAccessibleRole(this, QAccessible::Window);
}

TForm::~TForm() = default;

void TForm::CreateComponents(const FormLayout& layout) {
  const auto remember = [this](const ComponentLayout& c, auto* object) {
    components_.push_back({std::string(c.name), object});
    return object;
  };
  for (const ComponentLayout& c : layout.components) {
    QWidget* parent = c.parent.empty() ? this : FindComponent<QWidget>(c.parent);
    // A misspelt parent must not quietly land the control somewhere else.
    if (!parent) {
      throw Exception("Layout of " + std::string(layout.name) + ": the parent " +
                      std::string(c.parent) + " of " + std::string(c.name) +
                      " is not a control made before it");
    }
    switch (c.kind) {
      case ComponentKind::kMediaPlayer:
        media_players_.push_back({std::string(c.name), std::make_unique<TMediaPlayer>()});
        break;
      case ComponentKind::kGroupBox:
        remember(c, Place(new TGroupBox(parent), c))->SetCaption(std::string(c.text));
        break;
      case ComponentKind::kLabel:
        remember(c, Place(new TLabel(parent), c))->SetCaption(std::string(c.text));
        break;
      case ComponentKind::kImage: {
        TImage* image = remember(c, Place(new TImage(parent), c));
        image->SetAutoSize(c.autoSize);
        if (!c.text.empty()) image->LoadPicture(std::string(c.text));
        break;
      }
      case ComponentKind::kEdit:
        remember(c, Place(new TEdit(parent), c))->SetText(std::string(c.text));
        break;
      case ComponentKind::kButton:
        remember(c, Place(new TButton(parent), c))->SetCaption(std::string(c.text));
        break;
      case ComponentKind::kTimer: {
        auto* timer = remember(c, new TTimer(this));
        timer->setObjectName(Q(c.name));
        timer->SetInterval(c.interval);
        break;
      }
    }
  }
}

void TForm::ApplyTabOrder(const FormLayout& layout) {
  // Tab orders count within a parent.
  std::map<std::string_view, std::vector<const ComponentLayout*>> byParent;
  for (const ComponentLayout& c : layout.components) {
    if (c.tabOrder >= 0 && c.kind != ComponentKind::kMediaPlayer &&
        c.kind != ComponentKind::kTimer) {
      byParent[c.parent].push_back(&c);
    }
  }
  for (auto& [parent, list] : byParent) {
    std::stable_sort(list.begin(), list.end(),
                     [](auto* a, auto* b) { return a->tabOrder < b->tabOrder; });
    for (size_t i = 1; i < list.size(); ++i) {
      QWidget::setTabOrder(Component<QWidget>(list[i - 1]->name),
                           Component<QWidget>(list[i]->name));
    }
  }
}

void TForm::NoSuchComponent(std::string_view name) const {
  throw Exception(ToStdString(objectName()) + " has no component " + std::string(name) +
                  " of the kind asked for");
}

QObject* TForm::FindNamed(std::string_view name) const {
  for (const NamedComponent& c : components_) {
    if (c.name == name) return c.object.data();
  }
  return nullptr;
}

TMediaPlayer* TForm::MediaPlayer(std::string_view name) const {
  if (TMediaPlayer* found = FindMediaPlayer(name)) return found;
  NoSuchComponent(name);
}

TMediaPlayer* TForm::FindMediaPlayer(std::string_view name) const {
  for (const NamedPlayer& p : media_players_) {
    if (p.name == name) return p.player.get();
  }
  return nullptr;
}

void TForm::SetLeft(int left) {
  MoveFrameTo(QPoint(left, Top()));
}

void TForm::SetTop(int top) {
  MoveFrameTo(QPoint(Left(), top));
}

void TForm::MoveFrameTo(QPoint frameTopLeft) {
  const QRect outer = OuterRect();
  if (outer.topLeft() == frameTopLeft) return;
  // The client area is placed, frame widths added: Qt's own idea of where a frame begins can
  // lag behind the window manager's.
  setGeometry(QRect(frameTopLeft + (geometry().topLeft() - outer.topLeft()), size()));
}

WId TForm::NativeWindow() const {
  // The window's own handle: QWidget::winId() can still name a native window that Qt replaced
  // when the window flags changed.
  const QWindow* window = windowHandle();
  return window && window->handle() ? window->winId() : 0;
}

QRect TForm::OuterRect() const {
  if (testAttribute(Qt::WA_WState_Created)) {
    if (!wm_frame_asked_) {
      wm_frame_ = WindowManagerFrame(NativeWindow());
      wm_frame_asked_ = true;
    }
    if (wm_frame_) return geometry().marginsAdded(*wm_frame_);
  }
  return frameGeometry();
}

HWND TForm::Handle() {
  (void)winId();
  return this;
}

void TForm::Show() {
  if (!isVisible() && OnShow) RunGuarded([this] { OnShow(this); });
  show();
  raise();
  activateWindow();
}

void TForm::Close() {
  close();
}

void TForm::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  for (const auto& entry : media_players_) entry.player->Wake();
}

bool TForm::event(QEvent* event) {
  if (event->type() == QEvent::Paint) first_paint::Open();
  if (event->type() == QEvent::WindowActivate) {
    for (const auto& entry : media_players_) entry.player->Wake();
  }
  return QWidget::event(event);
}

void TForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted() && owner_ && owner_->MainForm() == this) owner_->Terminate();
}

void TForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  wm_frame_asked_ = false;
  FitOuterSize();
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  wm_frame_asked_ = false;
  // The user's size wins over the layout's, however soon after showing it comes.
  if (outer_size_pending_ &&
      std::find(sizes_asked_.begin(), sizes_asked_.end(), event->size()) == sizes_asked_.end()) {
    outer_size_pending_ = false;
    sizes_asked_.clear();
  }
}

void TForm::AskForSize(QSize size) {
  sizes_asked_.push_back(size);
  resize(size);
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The application has one taskbar entry, the main form's. Asked for before Qt maps the
  // window, and once more just after, as Qt may write its own states over ours when it maps;
  // again after each hide, since the window manager drops the states on withdrawal.
  if (!event->spontaneous() && owner_ && owner_->MainForm() != this) {
    SkipTaskbarAndPager(NativeWindow());
    QTimer::singleShot(0, this, [this] {
      if (isVisible()) SkipTaskbarAndPager(NativeWindow());
    });
  }
  wm_frame_asked_ = false;
  frame_polls_left_ = 40;  // two seconds at most
  frame_poll_.start();
}

void TForm::FitOuterSize() {
  if (!outer_size_pending_ || !isVisible()) return;
  const QRect frame = OuterRect();
  if (frame.size() == size()) return;  // no frame yet
  const QSize wanted = (outer_size_ - (frame.size() - size())).expandedTo(QSize(1, 1));
  const QSize actual = NativeClientSize(NativeWindow()).value_or(size());
  if (actual == wanted) {
    // The window manager may still put its own idea of the size back while it settles the
    // new window, so the size is kept under watch until the polling ends.
    if (!frame_poll_.isActive()) {
      outer_size_pending_ = false;
      sizes_asked_.clear();
    }
    return;
  }
  // A resize asked for while the window manager is still framing the window can be lost
  // while Qt believes it done; asking for another size first makes Qt ask again.
  if (size() == wanted) AskForSize(wanted + QSize(1, 0));
  AskForSize(wanted);
}
