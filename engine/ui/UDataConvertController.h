// The page framework: views that turn control events into one change notification, UI packages that
// find a page's controls by name, and controllers that copy between a view and an options model.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QWidget>

#include "core/URttiUtil.h"
#include "engine/UDataConvertModel.h"
#include "core/ui/USlotGuard.h"

namespace lds {

using TNotifyEvent = std::function<void(QObject* sender)>;

/// Saved event states by entry name; the first stored under a name wins.
class TNotifyEventMap {
public:
  void Add(const std::string& name, bool blocked);
  /// Null when nothing was stored under the name.
  const bool* Get(const std::string& name) const;
  void Clear() { Items.clear(); }

private:
  std::vector<std::pair<std::string, bool>> Items;
};

/// The raising lookup of a required control: "Can not find '<name>' in '<form>'".
QObject* FindComponentOrRaise(QWidget* form, const std::string& name);
template <class T>
T* FindControl(QWidget* form, const std::string& name) {
  auto* c = qobject_cast<T*>(FindComponentOrRaise(form, name));
  if (!c) throw Exception("Can not find '" + name + "' in '" + form->objectName().toStdString() + "'");
  return c;
}
/// The non-raising lookup of an optional control.
template <class T>
T* FindOptionalControl(QWidget* form, const std::string& name) {
  return form ? form->findChild<T*>(QString::fromStdString(name)) : nullptr;
}

class TDataConvertView : public TObject {
public:
  const char* ClassName() const override { return "TDataConvertView"; }
  virtual bool Validate() { return true; }

  /// Appends "<control name>.<event name>" with the control.
  void RegisterEvent(QObject* control, const std::string& eventName);
  void DoChange(QObject* sender);
  /// Switch the registered controls' change signals off and back on; filling a page from its model
  /// between the two fires no change notification.
  void DisableEvents();
  void RestoreEvents();
  /// Connects a control signal to DoChange through the slot guard.
  template <class Sender, class Signal>
  void ConnectChange(Sender* control, Signal signal, const std::string& eventName);

  std::vector<std::pair<std::string, QObject*>> Events;
  TNotifyEvent OnChange;
  bool EventsDisabled = false;
  TNotifyEventMap SavedHandlers;
};

class TUIPackage : public TObject {
public:
  const char* ClassName() const override { return "TUIPackage"; }
  virtual void Bind(QWidget* /*form*/) {}
};

/// Base of every page part's package; a bare one stands for a part the conversion does not have.
class TPartUIPackage : public TUIPackage {
public:
  const char* ClassName() const override { return "TPartUIPackage"; }
};

class TDataConvertController : public TObject {
public:
  const char* ClassName() const override { return "TDataConvertController"; }

  virtual void ViewToModel() {}
  virtual void ModelToView() {}
  virtual void CreateView() {}
  virtual void InitUIForSubControllers();
  virtual bool ValidateSelf() { return true; }
  /// What a controller notes when the session ran; nothing by default.
  virtual void NoteSessionRan() {}
  virtual void SetModel(TDataConvertModel* model) { Model = model; }

  void SetUIPackage(TPartUIPackage* package);
  void ViewChanged(QObject* sender);
  void NotifyChange(QObject* sender);
  void LoadSessionOptions();
  void SaveSessionOptions();
  bool Validate();
  void SaveAndNotify();
  /// The session ran as the pages show it (the controller and its sub-controllers are told).
  void SessionRan();

  TNotifyEvent OnChange;
  TPartUIPackage* UIPackage = nullptr;  ///< not owned
  TDataConvertModel* Model = nullptr;   ///< not owned
  std::unique_ptr<TDataConvertView> View;
  std::vector<TDataConvertController*> SubControllers;  ///< not owned

protected:
  /// ModelToView between the view's DisableEvents and RestoreEvents; accepts a controller whose
  /// view does not exist yet.
  void ModelToViewQuietly(const std::function<void()>& fill);
};

/// Type-tested cast of a UI package: "Cast Error: " naming TPartUIPackage, the expected class and the actual one.
template <class T>
T* CastPackage(TPartUIPackage* package, const char* expected) {
  if (auto* p = dynamic_cast<T*>(package)) return p;
  throw Exception(std::string("Cast Error: TPartUIPackage to ") + expected +
                  ", Real type: " + (package ? package->ClassName() : "nil"));
}

template <class Sender, class Signal>
void TDataConvertView::ConnectChange(Sender* control, Signal signal, const std::string& eventName) {
  QObject::connect(control, signal, control, [this, control](auto&&...) { GuardSlot([&] { DoChange(control); }); });
  RegisterEvent(control, eventName);
}

}  // namespace lds
