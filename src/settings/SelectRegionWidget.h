#pragma once

#include "settings/RegionChoice.h"

#include "ui_SelectRegionWidget.h"

#include <QList>
#include <QWidget>

#include <cstdint>

class QCloseEvent;
class QLabel;
class SpanSlider;

// The sector-region page of the advanced settings dialog: the source range (theApp.g_nScanStart ..
// g_nScanEnd) in units of 8 sectors in a start and an end box and a two-handle slider over a ruler of
// tenths. ValidateRegion writes the chosen region into theApp.g_nRegionStart / g_nRegionEnd, or the
// whole source range, with a message, when the choice breaks a rule.
class SelectRegionWidget : public QWidget, public Ui::SelectRegionWidget
{
    Q_OBJECT
public:
    explicit SelectRegionWidget(QWidget *parent = nullptr);

    // Makes the span slider and ties it to the two boxes both ways (once, after construction).
    void CreateSpanSlider();
    // Shows the four captions of the scan wording.
    void ShowRegionControls();
    // Fills the boxes and the slider from the source range and keeps the file-system kind (an
    // FsFamilyCode: FAT, exFAT and NTFS hold the start, any other value leaves it free). The region
    // becomes the whole range.
    void SetRegion(uint8_t fileSystemKind);
    // Checks the boxes and writes the region; true in every case.
    bool ValidateRegion();

    // The ruler above the slider, one builder per picture set.
    void BuildScale96();
    void BuildScale120();
    void BuildScale144();

    SpanSlider *m_pSpanSlider = nullptr;
    uint8_t m_nFileSystemKind = 0;
    QList<QLabel *> NumberLabels;
    QList<QLabel *> BigTickLabels;
    QList<QLabel *> SmallTickLabels;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Puts both boxes (and through them the slider) back on the source range and writes it.
    void resetToWholeRange();
    // The ruler's labels: numbers at `numberX`, major ticks at `bigX`, minor ticks at `smallX`.
    void placeRuler(const QList<int> &numberX, const QList<int> &bigX, const QList<int> &smallX,
                    const QString &set);

    RegionUnits m_units;
};
