/*
 * Turns hover and click events into a look and a signal, both chosen by the button's family. Hover
 * events arrive in event(), which calls the argument-free focusInEvent() or focusOutEvent(); these
 * redraw through updateButtonStyleSheet() or leave the drawing to the receiver of onFocusIn. A
 * left release sets pressed, which later decides the look a menu button falls back to.
 * showButtonPairFocus() draws two buttons from outside and stores nothing in them.
 */
#include "widgets/BaseButton.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>

#include "widgets/CursorState.h"
#include "widgets/StyleSheet.h"

BaseButton::BaseButton(QWidget* parent, int index, eDialogResultDefine result,
                       eBaseButtonType type, QString sourcePath, QString imageName)
    : QPushButton(parent),
      sourcePath(std::move(sourcePath)),
      imageName(std::move(imageName)),
      buttonType(type),
      index(index),
      result(result) {
  // NoFocus keeps a click from taking the keyboard focus. WA_Hover makes Qt send the HoverEnter
  // and HoverLeave events that event() waits for.
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover, true);
}

void BaseButton::updateButtonStyleSheet(eObjControlStatus look) {
  const QString image = sourcePath + imageName;
  switch (buttonType) {
    case BUTTON_TYPE_MENU:
      set_menu_button_style(this, image, look, alignment);
      break;
    case BUTTON_TYPE_TOOL: {
      set_tool_button_style(this, image, look);
      // sendEvent() runs synchronously, so the event may live on the stack. It is a Leave, not a
      // HoverLeave, so event() passes it on and focusOutEvent() does not redraw again from here.
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(this, &leave);
      break;
    }
    case BUTTON_TYPE_PTZ:
      set_ptz_button_style(this, image);
      break;
    case BUTTON_TYPE_COMMON:
      set_common_button_style(this, look);
      break;
    case BUTTON_TYPE_COMBOBOX:
      set_combobox_button_style(this, look);
      break;
    case BUTTON_TYPE_STATUS:
      set_status_button_style(this, image, look, statusOn);
      break;
    case BUTTON_TYPE_COLOR:
      set_color_button_style(this, image, look);
      break;
    case BUTTON_TYPE_DIALOG:
      set_dialog_button_style(this, look);
      break;
    case BUTTON_TYPE_CONTEXT_MENU:
      set_context_menu_button_style(this, image, look, alignment);
      break;
    default:
      break;
  }
}

void BaseButton::updateStatus(bool on) {
  // Kept for later redraws: updateButtonStyleSheet() passes statusOn to the builder again, for
  // example when the hover ends.
  statusOn = on;
  set_status_button_style(this, sourcePath + imageName, on ? CONTROL_FOCUSED : CONTROL_NORMAL,
                          statusOn);
}

bool BaseButton::event(QEvent* e) {
  if (enabled && e->type() == QEvent::HoverEnter) {
    focusInEvent();
    return true;
  }
  if (enabled && e->type() == QEvent::HoverLeave) {
    focusOutEvent();
    return true;
  }
  return QWidget::event(e);
}

void BaseButton::focusInEvent() {
  if (isMouseCursorHidden()) return;
  switch (buttonType) {
    case BUTTON_TYPE_MENU:
      updateButtonStyleSheet(CONTROL_HOVER);
      break;
    case BUTTON_TYPE_COMMON:
      updateButtonStyleSheet(CONTROL_FOCUSED);
      emit onFocusIn(attr());
      break;
    // These families only report the hover; the look is up to the receiver, as when DialogButton
    // redraws its pair.
    default:
      emit onFocusIn(attr());
      break;
  }
}

void BaseButton::focusOutEvent() {
  if (isMouseCursorHidden()) return;
  switch (buttonType) {
    case BUTTON_TYPE_MENU:
      // A clicked menu button goes back to the focused look, not the normal one; this class sets
      // pressed but does not clear it.
      updateButtonStyleSheet(pressed ? CONTROL_FOCUSED : CONTROL_NORMAL);
      break;
    // Keeps its focused look after the pointer has left and sends no onFocusOut.
    case BUTTON_TYPE_COMMON:
      break;
    default:
      updateButtonStyleSheet(CONTROL_NORMAL);
      emit onFocusOut();
      break;
  }
}

void BaseButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  QPushButton::mouseReleaseEvent(e);
  // The class's own flag, separate from Qt's isEnabled(): when false, QPushButton still handles
  // the release but no onMouseClicked follows.
  if (enabled) {
    pressed = true;
    emit onMouseClicked(attr());
  }
}

void showButtonPairFocus(BaseButton* first, BaseButton* second, eDialogStatusDefine status) {
  switch (status) {
    case DIALOG_STATUS_FIRST_BUTTON:
      first->updateButtonStyleSheet(CONTROL_FOCUSED);
      second->updateButtonStyleSheet(CONTROL_NORMAL);
      break;
    case DIALOG_STATUS_SECOND_BUTTON:
      first->updateButtonStyleSheet(CONTROL_NORMAL);
      second->updateButtonStyleSheet(CONTROL_FOCUSED);
      break;
    case DIALOG_STATUS_LEAVE_UP:
    case DIALOG_STATUS_LEAVE_DOWN:
      first->updateButtonStyleSheet(CONTROL_NORMAL);
      second->updateButtonStyleSheet(CONTROL_NORMAL);
      break;
    default:
      break;
  }
}
