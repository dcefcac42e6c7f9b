// The query window of a tab: registered by name, so the main window opens whichever query window
// the program holds. This one is an empty page that keeps the text it is given.
#pragma once

#include <string>

#include <QWidget>

#include "core/URttiUtil.h"

namespace lds {

class TMongoObjectFactory;

/// What the main window needs of a query window.
class IMongoQueryForm : public TObject {
public:
  /// The window itself; its owner frees it.
  virtual QWidget* Widget() = 0;
  virtual void SetObjectFactory(TMongoObjectFactory* factory) = 0;
  virtual void SetQueryText(const std::string& text) = 0;
  /// Runs the editor's text.
  virtual void RunQuery() = 0;
};

inline constexpr const char* MongoQueryFormClassName = "UMongoQueryForm.TMongoQueryForm";

class TMongoQueryForm : public QWidget, public IMongoQueryForm {
  Q_OBJECT
public:
  TMongoQueryForm();
  const char* ClassName() const override { return "TMongoQueryForm"; }
  QWidget* Widget() override { return this; }
  void SetObjectFactory(TMongoObjectFactory* factory) override { ObjectFactory = factory; }
  void SetQueryText(const std::string& text) override { QueryText = text; }
  void RunQuery() override {}

  TMongoObjectFactory* ObjectFactory = nullptr;  ///< not owned
  std::string QueryText;
};

/// Registers TMongoQueryForm under MongoQueryFormClassName unless a query window is registered.
void RegisterMongoQueryFormClass();
/// A new query window of the registered class; the caller hands its Widget() to an owner.
IMongoQueryForm* NewMongoQueryForm();

}  // namespace lds
