/*
 * Tunes the allocator first, then passes the command line to the application.
 */
#include "app/gtk/startup.hpp"
#include "runtime/allocator.hpp"

int main(int argc, char** argv) {
    zentik::runtime::tune_allocator();
    zentik::app::gtk::run(argc, argv);
}
