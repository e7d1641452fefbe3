// The updater settings fixed when the program is built; tests build with their own server and key.
#include "update_config.h"

#ifndef NIVRA_UPDATE_ENDPOINT
#define NIVRA_UPDATE_ENDPOINT ""
#endif
#ifndef NIVRA_UPDATE_PUBLIC_KEY
#define NIVRA_UPDATE_PUBLIC_KEY ""
#endif
#ifndef NIVRA_RELEASES_PAGE
#define NIVRA_RELEASES_PAGE "https://nivra.vn/pdf-reader"
#endif
#ifndef NIVRA_UPDATE_CA_FILE
#define NIVRA_UPDATE_CA_FILE ""
#endif

namespace nivra {

const UpdateConfig& buildUpdateConfig() {
  static const UpdateConfig config{NIVRA_UPDATE_ENDPOINT, NIVRA_UPDATE_PUBLIC_KEY, NIVRA_RELEASES_PAGE,
                                   NIVRA_UPDATE_CA_FILE};
  return config;
}

}  // namespace nivra
