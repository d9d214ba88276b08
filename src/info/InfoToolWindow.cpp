/*
 * Gives the info windows their common look and behaviour. The constructor routes the form's
 * activate, deactivate, show and hide events to the handlers below, which switch the translucency
 * and keep the view action's check mark in step. The action is not owned: free notifications tell
 * the window when it goes.
 */
#include "info/InfoToolWindow.h"

#include <exception>

#include "platform/Exceptions.h"
#include "platform/gui/Color.h"

namespace glint {

std::wstring CurrentExceptionDescription() {
  try {
    // Rethrows the exception being handled to learn its type, so this may be called only inside a
    // catch block; elsewhere the bare throw ends the program.
    throw;
  } catch (const std::exception& e) {
    return ExceptionDescription(e);
  } catch (...) {
    return ExceptionDescription(Exception(L"Unknown exception"));
  }
}

TInfoToolWindow::TInfoToolWindow(TComponent* AOwner, const std::wstring& windowClassName,
                                 int listControlId)
    : TForm(AOwner, windowClassName), lvwFields(this, this) {
  SetBorderStyle(TBorderStyle::bsSizeToolWin);
  SetFormStyle(TFormStyle::fsStayOnTop);
  SetAlphaBlendValue(192);
  SetAlphaBlend(true);
  SetColor(clBtnFace);
  SetDoubleBuffered(true);
  SetScreenSnap(true);
  // The keys stay with the window the user types in: the list only shows.
  SetActivateOnShow(false);
  OnActivate = Handler(this, &TInfoToolWindow::FormActivate);
  OnDeactivate = Handler(this, &TInfoToolWindow::FormDeactivate);
  OnShow = Handler(this, &TInfoToolWindow::FormShowHide);
  OnHide = Handler(this, &TInfoToolWindow::FormShowHide);
  lvwFields.SetControlId(listControlId);
  lvwFields.SetAlign(TAlign::alClient);
  lvwFields.SetAlignWithMargins(true);
  lvwFields.SetMargins({3, 3, 3, 3});
  lvwFields.SetRowSelect(true);
}

// Withdraws the notification, so the action does not keep a pointer to a destroyed window.
TInfoToolWindow::~TInfoToolWindow() { SetViewAction(nullptr); }

void TInfoToolWindow::SetViewAction(TAction* value) {
  if (FViewAction) FViewAction->RemoveFreeNotification(this);
  FViewAction = value;
  if (FViewAction) FViewAction->FreeNotification(this);
}

void TInfoToolWindow::Notification(TComponent* AComponent, TOperation Operation) {
  // The action can be destroyed before the window; FormShowHide would then use a dangling pointer.
  if (Operation == TOperation::opRemove && AComponent == FViewAction) FViewAction = nullptr;
}

void TInfoToolWindow::FitColumns() {
  for (size_t i = 0; i < lvwFields.Columns().size(); ++i)
    lvwFields.SetColumnWidth(static_cast<int>(i), ColumnHeaderWidth);
}

void TInfoToolWindow::FormShowHide(TObject* /*Sender*/) {
  if (FViewAction) FViewAction->SetChecked(Visible());
  // Showing does not activate the window, so it starts translucent whatever state it was hidden
  // in.
  SetAlphaBlend(true);
}

// Opaque while the user works in it, translucent otherwise.
void TInfoToolWindow::FormActivate(TObject* /*Sender*/) { SetAlphaBlend(false); }

void TInfoToolWindow::FormDeactivate(TObject* /*Sender*/) { SetAlphaBlend(true); }

}  // namespace glint
