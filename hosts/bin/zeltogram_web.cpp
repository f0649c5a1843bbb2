// zeltogram-web: the page's entry, the intro on the page host. Like the native
// executables' mains it sits above every module and only joins the two.
#include "intro/program.h"
#include "hosts/web/web_host.h"

int main() { return hosts::web::RunPage({&intro::ProgramEntry, hosts::web::kPageDataDirectory}); }
