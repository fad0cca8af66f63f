#include "app/gtk/startup.hpp"

int main(int argc, char** argv) { zentik::app::gtk::run(argc, argv); }
