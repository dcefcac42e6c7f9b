// Opens every window and dialog with sample data and saves a PNG of each.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <cstdio>

#include "core/ULog.h"
#include "engine/UTableStruct.h"
#include "mongo/UMongoObjectFactory.h"
#include "ui/shell/ULodestrandSessionObjectFactory.h"
#include "ui/windows/UConvertWizard.h"

#include "Shots.h"

namespace lds {

bool SaveShot(QWidget* widget, const QString& folder, const QString& name, QSize size) {
  widget->resize(size);
  widget->show();
  QApplication::processEvents();
  QString file = folder + "/" + name + ".png";
  if (!widget->grab().save(file)) {
    std::fprintf(stderr, "lds-screenshots: can not write %s\n", file.toLocal8Bit().constData());
    return false;
  }
  widget->hide();
  return true;
}

bool ShootWizards(TConvertSessionObjectFactory& factory, const QString& folder) {
  TConvertSessionWindowFactory windows(factory);
  bool ok = true;
  const std::pair<const char*, const char*> kinds[] = {
      {"MongoCollectionToFile", "Csv"}, {"MongoCollectionSetToFile", "Csv"}, {"MongoCollectionSetToFileSet", "CsvSet"}};
  for (auto [convertType, destType] : kinds) {
    auto options = TConvertTypeOptions::CreateFromConvertType(convertType);
    options->DestType = destType;
    auto wizard = windows.NewWizard(options.get());
    wizard->SummaryPage->ShowSession(*wizard->Session);
    // Sample progress on the convert page.
    auto& out = wizard->UIPackage->Execute->Output;
    out.pbConvert->setMaximum(10000);
    out.pbConvert->setValue(1200);
    out.lblPercent->setText("12 %");
    out.lblMessage->setText("1200 records / 10000 records    Elapsed: 00:00:06    Remaining: 00:00:44");
    out.memOutput->setPlainText("Converting...\nStart Convert");
    for (size_t i = 0; i < wizard->Pages.size(); ++i)
      ok &= SaveShot(wizard->Pages[i].get(), folder,
                     QString("%1-%2-%3").arg(convertType).arg(i + 1).arg(wizard->Pages[i]->ClassName()));
    wizard->Closing = true;
  }
  return ok;
}

}  // namespace lds

using namespace lds;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
  QDir().mkpath(folder);
  TLog::GetGlobalLogger();
  RegisterDialectClasses();
  TLodestrandSessionObjectFactory factory;
  factory.Init();
  GlobalSessionObjectFactory = &factory;
  TMongoConvertObjectFactory readers;
  SourceMongoConvertObjectFactory = &readers;
  bool ok = ShootWizards(factory, folder);
  ok &= ShootMainWindow(folder);
  ok &= ShootDialogs(folder);
  GlobalSessionObjectFactory = nullptr;
  SourceMongoConvertObjectFactory = nullptr;
  return ok ? 0 : 1;
}
