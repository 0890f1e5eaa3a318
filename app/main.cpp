#include <QApplication>

#include "app/velkaro_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return velkaro::runVelkaro(app, QApplication::arguments().mid(1));
}
