// A conversion on its own thread, a cancellable progress box on the window's.
#include "ui/conversion_en_fondo.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <thread>

#include "import/presupuesto.h"

namespace velmora {

bool ConvertidorEnFondo::convertirRuta(const std::string& ruta, std::string& texto, std::string& error) {
  Presupuesto presupuesto;
  // Saved because the options will point at the local presupuesto, which dies with this call.
  OpcionesImportacion opciones = interno_.opciones;
  interno_.opciones.presupuesto = &presupuesto;
  std::atomic<bool> hecho{false};
  bool bien = false;
  // The thread writes its own strings; the caller's are touched only after the join.
  std::string textoHilo, errorHilo;
  std::thread hilo([&] {
    bien = interno_.convertirRuta(ruta, textoHilo, errorHilo);
    hecho.store(true, std::memory_order_release);
  });

  QProgressDialog caja(QStringLiteral("Convirtiendo %1…").arg(QFileInfo(QString::fromStdString(ruta)).fileName()),
                       QStringLiteral("Cancelar"), 0, 0, padre_);
  caja.setWindowTitle(QStringLiteral("Velmora"));
  caja.setWindowModality(Qt::ApplicationModal);
  caja.setMinimumDuration(kEsperaCaja);
  // With a maximum of 0, setValue(0) already counts as finished and would reset the box.
  caja.setAutoReset(false);
  caja.setAutoClose(false);
  bool cancelada = false;
  const auto alCancelar = QObject::connect(&caja, &QProgressDialog::canceled, [&] {
    cancelada = true;
    // Only asks for the stop; the loop keeps running until the thread reports that it is done.
    presupuesto.cancelar();
  });
  QEventLoop bucle;
  QTimer vigia;
  vigia.setInterval(15);
  QObject::connect(&vigia, &QTimer::timeout, [&] {
    if (hecho.load(std::memory_order_acquire)) bucle.quit();
    else caja.setValue(0);  // keeps the box's own timer for its first showing going
  });
  vigia.start();
  if (!hecho.load(std::memory_order_acquire)) bucle.exec();
  vigia.stop();
  hilo.join();
  QObject::disconnect(alCancelar);  // closing the box is no cancel
  caja.close();
  // Restored only after the join, since the thread uses these options while it runs.
  interno_.opciones = opciones;

  // A conversion that succeeded before the cancel took effect keeps its result. Otherwise texto
  // stays as the caller passed it.
  if (cancelada && !bien) {
    error = "conversión cancelada";
    return false;
  }
  texto = std::move(textoHilo);
  error = std::move(errorHilo);
  return bien;
}

}  // namespace velmora
