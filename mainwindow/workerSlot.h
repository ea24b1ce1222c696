#pragma once

class QThread;

/// One kind of long job of the main window: its worker (null while no such job runs) and the
/// worker's thread.
template <class W> struct workerSlot_t {
    W *worker = nullptr;
    QThread *thread = nullptr;
};
