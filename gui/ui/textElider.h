#pragma once

#include <QObject>
#include <QString>

class QFont;
class QWidget;

/// Keeps the text of a label or a check box within the widget's width: a text that does not fit is
/// cut at the right and ends in "…", so a cut name never looks whole. The full text is kept and
/// shortened again whenever the widget's width, font or style changes. Rich text keeps its
/// formatting up to the cut. A widget that has never been shown keeps its full text.
class textElider : public QObject
{
    Q_OBJECT
  public:
    /// `widget` is a QLabel or a QAbstractButton; the elider lives as its child.
    textElider(QWidget *widget, const QString &text);

    void setText(const QString &text);
    QString text() const { return fullText; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void apply();

    QWidget *widget = nullptr;
    QString fullText;
    bool applying = false;
};

/// The longest start of the rich text `html` that, followed by "…", is at most `width` pixels wide
/// in `font`, as a rich text of its own; `html` itself when it fits.
QString elidedRichText(const QString &html, const QFont &font, int width);
