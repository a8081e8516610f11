#include "SkinCatalog.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

// Draws the launcher's skin and writes its images into the folder given as the
// only argument (launcher/resources/images to update the committed skin).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: kelo_skin_generator OUTPUT_FOLDER\n";
        return 2;
    }
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.path())) {
        err << "cannot create " << out.path() << "\n";
        return 1;
    }
    for (const SkinImage& image : skinCatalog()) {
        const QString path = out.filePath(image.fileName);
        if (!renderSkinImage(image).save(path, "PNG")) {
            err << "cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
