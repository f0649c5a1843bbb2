// zeltogram-web: the page's entry, the intro on the page host. Like the native
// executables' mains it sits above every module and only joins the two.
#include "intro/program.h"
#include "platform/web/web_host.h"

int main() { return platform::web::RunPage(&intro::ProgramEntry); }
