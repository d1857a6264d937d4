/*
 * Sets up the Preview page for the screen factor and moves its three preview boxes to and from the
 * user settings. The picture path and the box style sheet both come from the picture set for that
 * factor, so a factor with no set keeps the form's own look. LoadSettings and SaveSettings are
 * independent; each touches the same three keys in the same box-to-key pairing.
 */
#include "settings/GeneralPreference.h"

#include "media/GlobalApp.h"
#include "media/UserSettings.h"
#include "ui/WindowChrome.h"

#include <QPixmap>

namespace {

QString checkBoxSheet(float f)
{
    // With no picture set for this factor, the sheet is empty, which leaves the default
    // indicators. arg fills every %1 with the folder.
    const QString set = PictureSetFolder(f);
    if (set.isEmpty())
        return QString();
    return QStringLiteral("QCheckBox::indicator:unchecked {image: url(%1img_UnSelectCheckBox.png);}"
                          "QCheckBox::indicator:checked {image: url(%1img_SelectCheckBox.png);}"
                          "QCheckBox::indicator:indeterminate {image: url(%1img_PartiallyCheckBox.png);}")
        .arg(set);
}

} // namespace

GeneralPreference::GeneralPreference(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    const float f = ScreenFactor();
    ScalePanelForm(this, 460, 314, f);
    const QString line = SetPicture(f, QStringLiteral("img_MainPageLine"));
    // The divider picture goes on the three labels only when SetPicture found one for this factor.
    if (!line.isEmpty()) {
        for (QLabel *label : {label_4, label_5, label_8})
            label->setPixmap(QPixmap(line));
    }
    const QString sheet = checkBoxSheet(f);
    for (QCheckBox *box : {ThumbPreviewCheckBox, ThumbConvertCheckBox, ScannningPreviewCheckBox})
        box->setStyleSheet(sheet);
}

void GeneralPreference::LoadSettings()
{
    ThumbPreviewCheckBox->setChecked(ReadUserBoolStoringTrue(UserSettingsKey::ShowThumbPreview));
    ScannningPreviewCheckBox->setChecked(ReadUserBoolStoringTrue(UserSettingsKey::ShowPreviewDuringScanning));
    ThumbConvertCheckBox->setChecked(ReadUserBoolStoringTrue(UserSettingsKey::CovertThumbPreview));
}

void GeneralPreference::SaveSettings()
{
    WriteUserValue(UserSettingsKey::ShowThumbPreview, ThumbPreviewCheckBox->isChecked());
    WriteUserValue(UserSettingsKey::ShowPreviewDuringScanning, ScannningPreviewCheckBox->isChecked());
    WriteUserValue(UserSettingsKey::CovertThumbPreview, ThumbConvertCheckBox->isChecked());
}
