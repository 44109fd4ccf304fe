// The Designer plugin: names the widget, gives its picture from the component library's
// resources and makes pickers for the forms being designed.
#include "plugin.hpp"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "velmonth/com.hpp"
#include "velmonth/qt/month_picker.hpp"

using namespace velmonth;

// Matches the class named in domXml and the type that the header from includeFile declares.
QString VelMonthPickerDesignerPlugin::name() const {
    return QStringLiteral("VelMonthPicker");
}

QString VelMonthPickerDesignerPlugin::group() const {
    return QStringLiteral("Input Widgets");
}

QString VelMonthPickerDesignerPlugin::toolTip() const {
    return QStringLiteral("A month and year picker with a drop-down calendar");
}

QString VelMonthPickerDesignerPlugin::whatsThis() const {
    return QStringLiteral(
        "velmonth: a month field, \"/\" and a year field, and a drop button "
        "that opens a month calendar.");
}

QString VelMonthPickerDesignerPlugin::includeFile() const {
    return QStringLiteral("velmonth/qt/month_picker.hpp");
}

// The toolbox picture the library publishes for design hosts (a 16 x 15 bitmap).
QIcon VelMonthPickerDesignerPlugin::icon() const {
    // The picture is fetched through the library's class factory, whose package-resources
    // interface hands back the bitmap's bytes. Any step that does not return kOk gives an empty
    // QIcon.
    com::Ref<com::IClassFactory> factory;
    if (DllGetClassObject(&com::kClassId, &com::IClassFactory::iid, factory.put_void()) != com::kOk)
        return {};
    com::Ref<com::IPackageResources> resources;
    if (factory.query(resources) != com::kOk) return {};
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (resources->GetResource(com::kBitmapResource, com::kToolboxBitmapId, &data, &size) !=
        com::kOk)
        return {};
    // The bytes are decoded as BMP. Bytes that do not decode give a null image, and so an empty
    // icon.
    const QImage picture = QImage::fromData(data, static_cast<int>(size), "BMP");
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

// The parent passed in by Designer becomes the new picker's Qt parent.
QWidget* VelMonthPickerDesignerPlugin::createWidget(QWidget* parent) {
    return new VelMonthPicker(parent);
}

// A freshly dropped picker gets the object name monthPicker. The class attribute must match
// name().
QString VelMonthPickerDesignerPlugin::domXml() const {
    return QStringLiteral(
        "<ui language=\"c++\">\n"
        " <widget class=\"VelMonthPicker\" name=\"monthPicker\"/>\n"
        "</ui>\n");
}
