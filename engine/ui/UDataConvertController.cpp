// The page framework's views and controllers.
#include "engine/ui/UDataConvertController.h"

#include "core/ULog.h"

namespace lds {

// Carries changes between page controls, views, controllers and models. SetUIPackage creates the
// view and hooks its change event; from then on a control's change is copied to the model and
// passed on to the controller's listener. Loading and saving walk the tree of sub-controllers, and
// a page can be filled with its control signals blocked so that the filling does not come back as
// a user change.
void TNotifyEventMap::Add(const std::string& name, bool blocked) { Items.emplace_back(name, blocked); }

const bool* TNotifyEventMap::Get(const std::string& name) const {
  // Names match without regard to case. The returned pointer refers into Items, so it holds only
  // until the next Add or Clear.
  for (const auto& [n, blocked] : Items)
    if (QString::fromStdString(n).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return &blocked;
  return nullptr;
}

QObject* FindComponentOrRaise(QWidget* form, const std::string& name) {
  // A null form takes the same raising path as a missing control, with an empty form name in the
  // message.
  QObject* c = form ? form->findChild<QObject*>(QString::fromStdString(name)) : nullptr;
  if (!c) throw Exception("Can not find '" + name + "' in '" + (form ? form->objectName().toStdString() : "") + "'");
  return c;
}

void TDataConvertView::RegisterEvent(QObject* control, const std::string& eventName) {
  // The name is read once, at registration, so the control needs its object name before this call.
  Events.emplace_back(control->objectName().toStdString() + "." + eventName, control);
}

void TDataConvertView::DoChange(QObject* sender) {
  if (OnChange) OnChange(sender);
}

void TDataConvertView::DisableEvents() {
  for (auto& [entry, control] : Events) {
    SavedHandlers.Add(entry, control->signalsBlocked());
    control->blockSignals(true);
  }
  EventsDisabled = true;
}

void TDataConvertView::RestoreEvents() {
  for (auto& [entry, control] : Events) {
    // An entry never disabled has nothing to restore.
    if (const bool* blocked = SavedHandlers.Get(entry)) control->blockSignals(*blocked);
  }
  SavedHandlers.Clear();
  EventsDisabled = false;
}

void TDataConvertController::InitUIForSubControllers() {
  // A controller with sub-controllers must override this to hand them their packages; reaching the
  // base version with a filled list raises.
  if (!SubControllers.empty())
    throw Exception(std::string("Should inherited InitUIForSubControllers for ") + ClassName());
}

void TDataConvertController::SetUIPackage(TPartUIPackage* package) {
  UIPackage = package;
  // The package is stored first so that CreateView can use it, and the change handler can be
  // attached only once the view exists.
  CreateView();
  if (View) View->OnChange = [this](QObject* sender) { ViewChanged(sender); };
  InitUIForSubControllers();
}

void TDataConvertController::ViewChanged(QObject* sender) {
  ViewToModel();
  NotifyChange(sender);
}

void TDataConvertController::NotifyChange(QObject* sender) {
  // Without a listener the model is not refreshed either.
  if (!OnChange) return;
  if (Model) Model->Refresh();
  OnChange(sender);
}

void TDataConvertController::LoadSessionOptions() {
  try {
    // Loading fills the parent before its children. A child's failure is logged at each level on
    // the way up, where the outer levels see only "Can not load session".
    ModelToView();
    for (auto* sub : SubControllers) sub->LoadSessionOptions();
  } catch (const std::exception& e) {
    TLog::GetGlobalLogger()->Error(std::string("Class: ") + ClassName() + ".LoadSessionOptions, " + e.what());
    throw Exception("Can not load session");
  }
}

void TDataConvertController::SaveSessionOptions() {
  try {
    // Saving runs the other way round: the children write first, then this controller.
    for (auto* sub : SubControllers) sub->SaveSessionOptions();
    ViewToModel();
  } catch (const std::exception& e) {
    TLog::GetGlobalLogger()->Error(std::string("Class: ") + ClassName() + ".SaveSessionOptions, " + e.what());
    throw Exception("Can not save session");
  }
}

bool TDataConvertController::Validate() {
  // Stops at the first failure in the order view, controller, sub-controllers, so later checks do
  // not run.
  if (View && !View->Validate()) return false;
  if (!ValidateSelf()) return false;
  for (auto* sub : SubControllers)
    if (!sub->Validate()) return false;
  return true;
}

void TDataConvertController::SessionRan() {
  NoteSessionRan();
  for (auto* sub : SubControllers) sub->SessionRan();
}

void TDataConvertController::SaveAndNotify() {
  SaveSessionOptions();
  NotifyChange(nullptr);
}

void TDataConvertController::ModelToViewQuietly(const std::function<void()>& fill) {
  if (!View) return;
  View->DisableEvents();
  try {
    fill();
  } catch (...) {
    // Without this a failing fill would leave the page's controls blocked.
    View->RestoreEvents();
    throw;
  }
  View->RestoreEvents();
}

}  // namespace lds
