// The window side of the session object factory: the wizards, pages, UI packages and controllers of
// a session's kind.
#pragma once

#include <memory>
#include <string>

#include "engine/ui/UConvertUIPackage.h"

namespace lds {

// Declares the factory that makes the window-side objects of a session, chosen by its options or
// by type names. Each is handed over as a unique_ptr, so the caller owns it. The area, map,
// preview and execute packages override TConvertUIPartFactory and can be requested through that
// base, while the wizard, the view configuration and the controllers need this class itself.
// Forward declarations suffice for the signatures, but code that destroys a result needs the full
// type.
class TConvertSessionExecuteController;
class TConvertSessionObjectFactory;
class TConvertSessionViewConfiguration;
class TConvertSession;
class TConvertWizard;
class TDestSetController;
class TFieldMapController;
class TItemMapController;
class TItemMapDestColumnController;
class TItemMapFiledsConfigColumnController;
class TItemMapSourceColumnController;
class TPreviewController;
class TWizardDlg;

/// The window side of the session object factory: wizards, pages, UI packages and controllers.
/// Pages are created by name from the session object factory's table of pages.
class TConvertSessionWindowFactory : public TConvertUIPartFactory {
public:
  // The factory passed in stays owned by the caller.
  explicit TConvertSessionWindowFactory(TConvertSessionObjectFactory& factory);

  // Takes a non-const pointer, unlike the part methods below, so const options cannot be passed
  // here.
  std::unique_ptr<TConvertWizard> NewWizard(TConvertTypeOptions* options);
  std::unique_ptr<TWizardDlg> NewDlg(const std::string& itemType, const std::string& kind);
  std::unique_ptr<TConvertUIPackage> NewConvertUIPackage(TConvertTypeOptions* options);
  std::unique_ptr<TPartUIPackage> NewSourceAreaUIPackage(const TConvertTypeOptions& options) override;
  std::unique_ptr<TPartUIPackage> NewDestAreaUIPackage(const TConvertTypeOptions& options) override;
  std::unique_ptr<TPartUIPackage> NewItemMapUIPackage(const TConvertTypeOptions& options) override;
  std::unique_ptr<TPartUIPackage> NewFieldMapUIPackage(const TConvertTypeOptions& options) override;
  std::unique_ptr<TPartUIPackage> NewPreviewUIPackage(const TConvertTypeOptions& options) override;
  std::unique_ptr<TConvertExecuteUIPackage> NewExecuteUIPackage(const TConvertTypeOptions& options) override;
  // Needs an existing package, so NewConvertUIPackage comes first.
  std::unique_ptr<TConvertSessionViewConfiguration> NewViewConfiguration(TConvertSession& session,
                                                                         TConvertUIPackage& package);
  std::unique_ptr<TDataConvertController> NewSourceSetController(const TConvertTypeOptions& options);
  std::unique_ptr<TDestSetController> NewDestSetController(const TConvertTypeOptions& options);
  std::unique_ptr<TItemMapController> NewItemMapController(const TConvertTypeOptions& options);
  std::unique_ptr<TFieldMapController> NewFieldMapController(const TConvertTypeOptions& options);
  std::unique_ptr<TPreviewController> NewPreviewController(const TConvertTypeOptions& options);
  std::unique_ptr<TConvertSessionExecuteController> NewExcuteController(const TConvertTypeOptions& options);
  // The column controllers are picked by a type name instead of the options: this one by the
  // source type, the next two by the destination type.
  std::unique_ptr<TItemMapSourceColumnController> NewItemMapSourceColumnController(const std::string& sourceType);
  std::unique_ptr<TItemMapDestColumnController> NewItemMapDestColumnController(const std::string& destType);
  std::unique_ptr<TItemMapFiledsConfigColumnController> NewItemMapFieldsConfigColumnController(
      const std::string& destType);

  // Being a reference, it cannot be rebound and rules out assigning one window factory to another;
  // the session factory must outlive this object.
  TConvertSessionObjectFactory& SessionFactory;
};

}  // namespace lds
