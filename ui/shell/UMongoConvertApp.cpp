// Conversion application with MongoDB sides.
#include "ui/shell/UMongoConvertApp.h"

#include "ui/shell/UMongoConvertCmdLineProcessor.h"

namespace lds {

// Owns the MongoDB object factories of the source and target sides and publishes raw pointers to
// them. CreateObjects builds an object factory only for a side that HasSourceDB or HasTargetDB
// reports, so that of an absent side stays null and the other methods allow for it. FreeObjects
// withdraws the published pointers before it destroys the objects, and the destructor runs it too.
TMongoConvertApp::~TMongoConvertApp() { FreeObjects(); }

void TMongoConvertApp::CreateObjects() {
  if (HasSourceDB()) SourceObjectFactory = std::make_unique<TMongoObjectFactory>();
  if (HasTargetDB()) TargetObjectFactory = std::make_unique<TMongoObjectFactory>();
  // The convert factories are built for both sides, but one is given a connection only if its side
  // has an object factory.
  SourceConvertObjectFactory = std::make_unique<TMongoConvertObjectFactory>();
  TargetConvertObjectFactory = std::make_unique<TMongoConvertObjectFactory>();
  if (SourceObjectFactory) SourceConvertObjectFactory->SetConnection(SourceObjectFactory->GetConnection());
  if (TargetObjectFactory) TargetConvertObjectFactory->SetConnection(TargetObjectFactory->GetConnection());
  SourceMongoObjectFactory = SourceObjectFactory.get();
  TargetMongoObjectFactory = TargetObjectFactory.get();
  SourceMongoConvertObjectFactory = SourceConvertObjectFactory.get();
  TargetMongoConvertObjectFactory = TargetConvertObjectFactory.get();
}

void TMongoConvertApp::FreeObjects() {
  // Compared before the resets below, while get() still returns the old address. A published
  // pointer that has since been set to another object is left alone.
  if (SourceMongoObjectFactory == SourceObjectFactory.get()) SourceMongoObjectFactory = nullptr;
  if (TargetMongoObjectFactory == TargetObjectFactory.get()) TargetMongoObjectFactory = nullptr;
  if (SourceMongoConvertObjectFactory == SourceConvertObjectFactory.get()) SourceMongoConvertObjectFactory = nullptr;
  if (TargetMongoConvertObjectFactory == TargetConvertObjectFactory.get()) TargetMongoConvertObjectFactory = nullptr;
  SourceObjectFactory.reset();
  TargetObjectFactory.reset();
  SourceConvertObjectFactory.reset();
  TargetConvertObjectFactory.reset();
}

TLogonOption* TMongoConvertApp::GetSourceLogonOption() {
  return SourceObjectFactory ? SourceObjectFactory->GetLogon()->GetLogonOption() : nullptr;
}

TLogonOption* TMongoConvertApp::GetTargetLogonOption() {
  return TargetObjectFactory ? TargetObjectFactory->GetLogon()->GetLogonOption() : nullptr;
}

bool TMongoConvertApp::RunCommandLine() {
  TMongoConvertCmdLineProcessor processor;
  // The processor borrows these pointers, which may be null for an absent side; the application
  // keeps ownership.
  processor.SetSourceObjectFactory(SourceObjectFactory.get());
  processor.SetTargetObjectFactory(TargetObjectFactory.get());
  processor.SetSessionObjectFactory(SessionObjectFactory.get());
  bool logonOk = processor.Execute();
  // RunSucceeded counts only when Execute has returned true, so a failed logon is a failed run.
  return logonOk && processor.RunSucceeded;
}

std::string TMongoConvertApp::GetSystemInfo() {
  std::string text = TApp::GetSystemInfo();
  // Build information is asked for only over an open connection, so a closed or absent side adds
  // no lines.
  if (SourceObjectFactory && SourceObjectFactory->GetConnection()->IsConnected())
    text += "\r\n" + BuildInfoLines("Source", SourceObjectFactory->GetConnection()->GetBuildInfo());
  if (TargetObjectFactory && TargetObjectFactory->GetConnection()->IsConnected())
    text += "\r\n" + BuildInfoLines("Dest", TargetObjectFactory->GetConnection()->GetBuildInfo());
  return text;
}

TMongoConvertApp* TMongoConvertApp::GetApp() { return GetAppAs<TMongoConvertApp>("TMongoConvertApp not create."); }

}  // namespace lds
