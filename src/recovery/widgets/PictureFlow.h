#pragma once
// The cover-flow view: a row of slides, the centre one facing the viewer and up to six on each
// side turned away, each with its reflection; moves between slides are animated. Keys and clicks
// move the flow and report the key of the slide at the centre with showSlide(ulong): at once (the
// slide that stood there when the key or click came), and again when the move they started comes
// to rest, so whoever names the centre slide names the one the user sees there. The slides are
// drawn inside the widget's contents margins, which keep the background colour.

#include "recovery/CoverFlowCore.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

class QKeyEvent;

class PictureFlow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QSize slideSize READ slideSize WRITE setSlideSize)
    Q_PROPERTY(int slideCount READ slideCount)
    Q_PROPERTY(int centerIndex READ centerIndex WRITE setCenterIndex)

public:
    explicit PictureFlow(QWidget *parent = nullptr);
    ~PictureFlow() override;

    // Where slide pictures come from (the results window's provider).
    void SetSlideProvider(CoverFlowCore::SlideProvider provider);

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &colour);
    QSize slideSize() const;
    void setSlideSize(QSize size);
    int slideCount() const;
    int centerIndex() const;
    unsigned long slideKey(int index) const;
    QString slideName(int index) const;

    // The frame as it stands, drawn when due (tests and screenshots read it without a screen); it
    // fills the contents rectangle.
    QImage Frame();
    CoverFlowCore &Core() { return m_core; }

public slots:
    void KeyPressSlot(QKeyEvent *event);
    void addSlide(const QImage &image, unsigned long key, const QString &name);
    void addSlide(const QPixmap &pixmap, unsigned long key, const QString &name);
    void setSlide(int index, const QImage &image);
    void setSlide(int index, const QPixmap &pixmap);
    void setCenterIndex(int index);
    void clear();
    void showPrevious();
    void showNext();
    void showSlide(int index);
    void render();
    void triggerRender();
    void updateAnimation();

signals:
    void centerIndexChanged(int index);
    void showSlide(unsigned long key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ReportPress(unsigned long centreKey);

    CoverFlowCore m_core;
    // A move started by a key or a click is under way: its end is reported.
    bool m_reportAtRest = false;
};
