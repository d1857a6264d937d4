#pragma once

#include <QPushButton>

class QEnterEvent;

// A push button that reports the mouse entering and leaving it.
class CustomButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CustomButton(QWidget *parent = nullptr);

signals:
    void MouseLeave();
    void MouseEnter();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
