/*
 * Runs the sector-region page. The constructor scales the designed form by the screen factor and
 * builds the ruler for the matching picture set. CreateSpanSlider adds the two-handle slider and
 * ties it to the two boxes. SetRegion loads the source range from theApp, converted by
 * UnitsOfRange, and makes the whole range the region. ValidateRegion reads the boxes' texts, not
 * their values, and lets CheckRegionTexts judge them. It then writes theApp.g_nRegionStart and
 * g_nRegionEnd, or the whole range with a message when the verdict refuses the choice. Closing the
 * page runs the same validation.
 */
#include "settings/SelectRegionWidget.h"

#include "media/GlobalApp.h"
#include "ui/WindowChrome.h"
#include "settings/SpanSlider.h"

#include <QCloseEvent>
#include <QLabel>

namespace {

// Window and Base are set in all three colour groups, so the page stays white also when it is
// inactive or disabled.
void setWhiteBackground(QWidget *w)
{
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Window, Qt::white);
        p.setColor(g, QPalette::Base, Qt::white);
    }
    w->setPalette(p);
}

// The slider's groove height and handle width, in pixels, per picture set.
struct SliderLook
{
    const char *set;
    int grooveHeight;
    int handleWidth;
};
// CreateSpanSlider compares each set name with the picture-set folder path; only a look whose name
// appears there gets a style sheet.
constexpr SliderLook kSliderLooks[] = {{"96-DPI", 8, 18}, {"120-DPI", 10, 22}, {"144-DPI", 12, 27}};

// Reads back the units SetRegion stored in theApp, so validation and the reset work from the same
// bounds the boxes were given, remainders included.
RegionUnits unitsOfSource()
{
    RegionUnits u;
    u.start8 = int64_t(theApp.g_nStartingSector8.load());
    u.end8 = int64_t(theApp.g_nEndingSector8.load());
    u.startRem = theApp.g_nStartingSectorRem;
    u.endRem = theApp.g_nEndingSectorRem;
    return u;
}

} // namespace

SelectRegionWidget::SelectRegionWidget(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    const float f = ScreenFactor();
    setWhiteBackground(this);
    SetCaptionColours(ScaleFrame);
    SetCaptionColours(label);
    // The page is fixed at 420 by 260 scaled units, and each designed child in the list below is
    // rescaled by the same factor.
    setFixedSize(Scaled(420, f), Scaled(260, f));
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, Label2, PixmapLabel, ScaleFrame,
                                                       StartingSectorSpinBox, Label3, EndingSectorSpinBox,
                                                       Label4, line, line_2, label, CreateImageLabel})
        ScaleFormGeometry(w, f);
    // An empty path from SetPicture leaves the label without a picture.
    const QString picture = SetPicture(f, QStringLiteral("img_SelectRegion"));
    if (!picture.isEmpty())
        PixmapLabel->setPixmap(QPixmap(picture));

    // One ruler per picture set; other factors get none.
    const double written = FactorAsWritten(f);
    // The factor is compared exactly. A factor such as 1.1 matches no branch, so no ruler is built
    // and NumberLabels and both tick lists stay empty. Every factor from 1.5 up uses the 144 set.
    if (written == 1.0)
        BuildScale96();
    else if (written == 1.25)
        BuildScale120();
    else if (written >= 1.5)
        BuildScale144();
}

void SelectRegionWidget::CreateSpanSlider()
{
    // A second call returns here, so the slider and its four connections exist only once.
    if (m_pSpanSlider)
        return;
    const float f = ScreenFactor();
    m_pSpanSlider = new SpanSlider(Qt::Horizontal, this);
    m_pSpanSlider->setObjectName(QStringLiteral("SpanSlider"));
    m_pSpanSlider->setGeometry(Scaled(30, f), Scaled(220, f), Scaled(369, f), Scaled(20, f));
    m_pSpanSlider->setTickPosition(QSlider::NoTicks);
    m_pSpanSlider->setTickInterval(1);
    const QString set = PictureSetFolder(f);
    // Each matching look replaces the style sheet, so with several matches the last one wins; with
    // none, the slider keeps its default style.
    for (const SliderLook &look : kSliderLooks) {
        if (!set.contains(QLatin1String(look.set)))
            continue;
        m_pSpanSlider->setStyleSheet(
            QStringLiteral(
                "QSlider::groove:horizontal {border: 1px solid #999999;height: %1px;background: "
                "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #B1B1B1, stop:1 #c4c4c4);margin: 2px 0;}"
                "QSlider::handle:horizontal {image: url(%2img_Tick.png);width: %3px;margin: -2px 0;"
                "border-radius: 3px;}")
                .arg(look.grooveHeight)
                .arg(set)
                .arg(look.handleWidth));
    }
    // A box moves its handle and nothing else: the slider shows what the boxes hold, also a start
    // typed past the end, and writes back into no box. Left crossed, the choice is refused at OK
    // with its message; ordering it here would change what the user typed without a word.
    const auto showBoxes = [this] {
        m_pSpanSlider->setSpanSilently(StartingSectorSpinBox->value(), EndingSectorSpinBox->value());
    };
    connect(StartingSectorSpinBox, &SectorSpinBox::valueChanged, m_pSpanSlider, showBoxes);
    connect(EndingSectorSpinBox, &SectorSpinBox::valueChanged, m_pSpanSlider, showBoxes);
    // A drag or key on the slider sets a box through setValue, which bounds the value and rewrites
    // the text. The box then emits valueChanged, and showBoxes puts the same values back silently,
    // which ends the round.
    connect(m_pSpanSlider, &SpanSlider::lowerValueChanged, StartingSectorSpinBox, &SectorSpinBox::setValue);
    connect(m_pSpanSlider, &SpanSlider::upperValueChanged, EndingSectorSpinBox, &SectorSpinBox::setValue);
    m_pSpanSlider->show();
}

void SelectRegionWidget::ShowRegionControls()
{
    for (QWidget *w : {Label1, Label2, Label3, Label4})
        w->show();
}

void SelectRegionWidget::SetRegion(uint8_t fileSystemKind)
{
    const uint64_t start = theApp.g_nScanStart;
    const uint64_t end = theApp.g_nScanEnd;
    const RegionUnits u = UnitsOfRange(start, end);
    // The remainders are kept beside the unit bounds, so that StartSectorOfUnit and
    // EndSectorOfUnit can turn units back into sectors at validation.
    theApp.g_nStartingSectorRem = u.startRem;
    theApp.g_nEndingSectorRem = u.endRem;
    theApp.g_nStartingSector8 = uint64_t(u.start8);
    theApp.g_nEndingSector8 = uint64_t(u.end8);
    // Until the page is validated the region is the whole source.
    theApp.g_nRegionStart = start;
    theApp.g_nRegionEnd = end;
    if (m_pSpanSlider) {
        // The handles stand at the new bounds before the range is set, so the slider reports nothing.
        m_pSpanSlider->setSpanSilently(u.start8, u.end8);
        m_pSpanSlider->setRange(u.start8, u.end8);
    }
    // Each box gets its range before its value. While the start box is being set, the end box
    // still holds its old value, so showBoxes may show a mixed span for a moment. It ends on
    // (start8, end8) after the last setValue.
    StartingSectorSpinBox->setRange(u.start8, u.end8);
    StartingSectorSpinBox->setValue(u.start8);
    EndingSectorSpinBox->setRange(u.start8, u.end8);
    EndingSectorSpinBox->setValue(u.end8);
    // Kept for CheckRegionTexts, which receives it at every validation.
    m_nFileSystemKind = fileSystemKind;
}

bool SelectRegionWidget::ValidateRegion()
{
    // The scan starts out as a whole-source scan; only an accepted choice that differs from the
    // scan bounds clears the flag.
    g_bWholeSourceScan = 1;
    const RegionUnits u = unitsOfSource();
    // The texts are checked, not value(): a number typed but never committed, or one the box would
    // not take, still reaches CheckRegionTexts.
    const QString start = StartingSectorSpinBox->text().trimmed();
    const QString end = EndingSectorSpinBox->text().trimmed();
    switch (CheckRegionTexts(start, end, u, m_nFileSystemKind)) {
    case RegionVerdict::InvalidRange:
        theApp.ShowMediumMessage(
            tr("Invalid range selected."),
            tr("In case of invalid range, complete sectors will be selected by default."));
        resetToWholeRange();
        return true;
    case RegionVerdict::StartOnFileSystem: {
        QString heading;
        // Any kind other than FAT or exFAT gets the NTFS heading.
        if (m_nFileSystemKind == FsFamilyCode::Fat)
            heading = tr("Do not change the starting sector in case of FAT32.");
        else if (m_nFileSystemKind == FsFamilyCode::ExFat)
            heading = tr("Do not change the starting sector in case of exFAT.");
        else
            heading = tr("Do not change the starting sector in case of NTFS.");
        theApp.ShowMediumMessage(
            heading, tr("Doing so will reset the default values and complete range will be selected."));
        resetToWholeRange();
        return true;
    }
    case RegionVerdict::Accepted:
        break;
    }
    // The texts are the choice, also where the typing was not finished: boxes and slider take them
    // together, so neither end pushes the other on the way.
    int64_t first = 0, last = 0;
    // The parse results are not tested here; a failed parse leaves 0, which setValue then bounds
    // to the box's range.
    ParseUnitText(start, &first);
    ParseUnitText(end, &last);
    // setSpan orders and bounds the pair and, through its signals, already sets each box whose end
    // moved; the setValue calls that follow also set the boxes when there is no slider.
    if (m_pSpanSlider)
        m_pSpanSlider->setSpan(first, last);
    StartingSectorSpinBox->setValue(first);
    EndingSectorSpinBox->setValue(last);
    // The box values, bounded by setValue, are turned back into sectors with the remainders held
    // in u.
    theApp.g_nRegionStart = StartSectorOfUnit(u, StartingSectorSpinBox->value());
    theApp.g_nRegionEnd = EndSectorOfUnit(u, EndingSectorSpinBox->value());
    if (theApp.g_nRegionStart != theApp.g_nScanStart || theApp.g_nRegionEnd != theApp.g_nScanEnd)
        g_bWholeSourceScan = 0;
    return true;
}

void SelectRegionWidget::resetToWholeRange()
{
    const RegionUnits u = unitsOfSource();
    StartingSectorSpinBox->setValue(u.start8);
    EndingSectorSpinBox->setValue(u.end8);
    // The region is written from the box values after setValue has bounded them, so it matches
    // what the boxes show.
    theApp.g_nRegionStart = StartSectorOfUnit(u, StartingSectorSpinBox->value());
    theApp.g_nRegionEnd = EndSectorOfUnit(u, EndingSectorSpinBox->value());
}

void SelectRegionWidget::closeEvent(QCloseEvent *event)
{
    // Closing validates too, so a page shut without OK still writes a region and may show a
    // message; the close itself is always accepted.
    ValidateRegion();
    event->accept();
}

// ---- The ruler ----
//
// Eleven numbers "0" to "100" over eleven major ticks, four minor ticks in each interval, placed by
// the rules of each picture set from the frame's width W.

void SelectRegionWidget::placeRuler(const QList<int> &numberX, const QList<int> &bigX,
                                    const QList<int> &smallX, const QString &set)
{
    const float f = ScreenFactor();
    auto cut = [f](int units) { return Scaled(units, f); };
    const int z = cut(12);
    for (int i = 0; i < numberX.size(); ++i) {
        // Each label is parented to ScaleFrame, which owns and deletes it; the lists only keep the
        // pointers.
        auto *number = new QLabel(QString::number(i * 10), ScaleFrame);
        number->setFont(QFont(QStringLiteral("Segoe UI"), 7));
        // The eleventh label, "100", gets 5 more scaled units of width than the others.
        number->setGeometry(numberX[i], cut(10), i == 10 ? z + cut(5) : z, z);
        NumberLabels.append(number);
    }
    const QPixmap big(set + QStringLiteral("img_BigVLine.png"));
    for (int x : bigX) {
        auto *tick = new QLabel(ScaleFrame);
        tick->setPixmap(big);
        tick->setGeometry(x, cut(20), cut(1), cut(10));
        BigTickLabels.append(tick);
    }
    const QPixmap small(set + QStringLiteral("img_SmallVLine.png"));
    for (int x : smallX) {
        auto *tick = new QLabel(ScaleFrame);
        tick->setPixmap(small);
        tick->setGeometry(x, cut(25), cut(3), cut(5));
        SmallTickLabels.append(tick);
    }
    ScaleFrame->show();
}

void SelectRegionWidget::BuildScale96()
{
    const int w = ScaleFrame->width();
    // For a frame 370 wide, major is 37 and minor is 7. The big ticks fall at 0, 37, …, 333 and
    // 369, and the numbers run from 0 to 353. The 40 minor ticks fall at multiples of 7, skipping
    // every fifth (35, 70, …).
    const int major = w / 10, minor = w / 50;
    QList<int> numbers{0, major - 4};
    for (int k = 2; k <= 9; ++k)
        numbers << k * major - 6;
    numbers << 10 * major - 17;
    QList<int> big;
    for (int k = 0; k <= 9; ++k)
        big << k * major;
    big << 10 * major - 1;
    QList<int> small;
    for (int j = 1; j <= 49; ++j)
        if (j % 5 != 0)
            small << j * minor;
    placeRuler(numbers, big, small, QStringLiteral(":/images/Resources/96-DPI/"));
}

void SelectRegionWidget::BuildScale120()
{
    const float f = ScreenFactor();
    const int w = ScaleFrame->width();
    const int tenth = w / 10;
    // An odd tenth is rounded up to an even major, e.g. 37 becomes 38, while minor stays tenth / 5
    // = 7.
    const int major = tenth % 2 ? tenth + 1 : tenth;
    const int minor = tenth / 5;
    QList<int> numbers{0, int(float(major) - 4 * f)};
    numbers << int(float(numbers[1] + major) - 2 * f);
    for (int k = 3; k <= 9; ++k)
        numbers << numbers.last() + major;
    numbers << int(float(numbers.last() + major) - 9 * f);
    QList<int> big;
    for (int k = 0; k <= 9; ++k)
        big << k * major;
    big << 10 * major - 4;
    QList<int> small;
    // Each group places four minor ticks, the middle two spaced by minor × f. For tenth 37 and f
    // 1.25, group 0 gets 7, 15, 23 and 30. The next group starts 2 × minor further on, at 44, and
    // the last group starts 2 pixels earlier.
    for (int group = 0; group < 10; ++group) {
        int x = group == 0 ? minor : small.last() + 2 * minor - (group == 9 ? 2 : 0);
        small << x;
        for (int i = 0; i < 2; ++i) {
            x = int(float(x) + float(minor) * f);
            small << x;
        }
        small << x + minor;
    }
    placeRuler(numbers, big, small, QStringLiteral(":/images/Resources/120-DPI/"));
}

void SelectRegionWidget::BuildScale144()
{
    const float f = ScreenFactor();
    const int w = ScaleFrame->width();
    const int major = w / 10;
    const int minor = major / 5;
    QList<int> numbers{0, int(float(major) - 4 * f)};
    numbers << int(float(numbers[1] + major) - 2 * f);
    for (int k = 3; k <= 9; ++k)
        numbers << numbers.last() + major;
    numbers << int(float(numbers.last() + major) - 8 * f);
    // There are eleven major ticks starting from 1: eight steps of major, then two steps of major
    // + 1. With major 37 they are 1, 38, …, 297, then 335 and 373.
    QList<int> big{1};
    for (int k = 1; k <= 8; ++k)
        big << big.last() + major;
    for (int k = 0; k < 2; ++k)
        big << big.last() + major + 1;
    QList<int> small;
    // Each group has four minor ticks minor + 1 apart; from the fourth group on, each group starts
    // one pixel closer to the one before.
    for (int group = 0; group < 10; ++group) {
        int x = group == 0 ? minor : small.last() + 2 * minor - (group >= 3 ? 1 : 0);
        small << x;
        for (int i = 0; i < 3; ++i)
            small << (x += minor + 1);
    }
    placeRuler(numbers, big, small, QStringLiteral(":/images/Resources/144-DPI/"));
}
