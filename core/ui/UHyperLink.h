// A label that opens a web page or file with the desktop when clicked.
#pragma once

#include <string>

#include <QLabel>

namespace lds {

class THyperLink : public QLabel {
  Q_OBJECT
public:
  /// Blue, underlined, size 8, hand cursor; the owner is the form the link belongs to.
  explicit THyperLink(QWidget* owner = nullptr);
  /// Sets the text and the link target together.
  void SetLink(const std::string& text, const std::string& link);
  const std::string& Link() const { return Link_; }
  void SetLinkOnly(const std::string& link) { Link_ = link; }
  /// Opens the link with the desktop; a failure shows a message. True when started.
  bool OpenLink(const std::string& link);

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  std::string Link_;
};

}  // namespace lds
