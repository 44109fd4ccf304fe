// The VelMonthPicker widget in Qt Designer's widget box, with the control's toolbox picture.
#pragma once

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// Q_PLUGIN_METADATA with Designer's custom-widget IID, together with Q_INTERFACES, lets Designer
// find the plugin and cast it to QDesignerCustomWidgetInterface.
class VelMonthPickerDesignerPlugin final : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
    Q_INTERFACES(QDesignerCustomWidgetInterface)

  public:
    // Holds no state of its own; every answer below is computed on request.
    explicit VelMonthPickerDesignerPlugin(QObject* parent = nullptr) : QObject(parent) {}

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    // Because this is false, Designer lets no other widgets be placed inside the picker.
    bool isContainer() const override { return false; }
    QWidget* createWidget(QWidget* parent) override;
    QString domXml() const override;
};
