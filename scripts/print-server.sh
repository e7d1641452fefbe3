#!/usr/bin/env bash
# A private CUPS server for the printing tests: its own config and spool in a folder, a Unix
# socket there, and two queues whose jobs land as PDF files.
#   scripts/print-server.sh start DIR   prints "CUPS_SERVER=DIR/cups.sock" when the queues are ready
#   scripts/print-server.sh stop DIR
# Queues: nivra-color (colour, two-sided, A4, writes DIR/out/color.pdf) and nivra-mono
# (monochrome, A4, writes DIR/out/mono.pdf). Each job replaces the file of its queue.
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?folder}

stop() {
  [ -f "$dir/cupsd.pid" ] || return 0
  local pid
  pid=$(cat "$dir/cupsd.pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  rm -f "$dir/cupsd.pid"
}

if [ "$cmd" = stop ]; then
  stop
  exit 0
fi
[ "$cmd" = start ] || { echo "unknown command $cmd" >&2; exit 2; }

command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || { echo "cupsd is missing (scripts/setup-deps.sh --test)" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
mkdir -p "$dir/spool/tmp" "$dir/cache" "$dir/state/certs" "$dir/log" "$dir/ppd" "$dir/out"
# Filters run as lp and must reach the spool; the scheduler itself writes the output file.
chmod 755 "$dir"
chmod 1777 "$dir/spool/tmp" "$dir/out"
user=lp
id "$user" >/dev/null 2>&1 || user=$(id -un)
group=$(id -gn "$user")
socket="$dir/cups.sock"

cat >"$dir/cups-files.conf" <<CONF
ServerRoot $dir
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
FileDevice Yes
User $user
Group $group
SystemGroup root $(id -gn)
CONF

cat >"$dir/cupsd.conf" <<CONF
Listen $socket
Browsing No
WebInterface No
LogLevel info
PageLogFormat %p %j %u %T %P %C %{job-billing} %{job-originating-host-name} %{job-name} %{media} %{sides}
MaxJobs 0
PreserveJobHistory Yes
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF

cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
stop
# In the foreground of its own process group, so that the pid is the scheduler's.
setsid "$cupsd" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" </dev/null >/dev/null 2>&1 &
echo $! >"$dir/cupsd.pid"
export CUPS_SERVER=$socket
running() { lpstat -r 2>/dev/null | grep -q "is running"; }
for _ in $(seq 200); do running && break; sleep 0.1; done
running || { echo "cupsd did not start; see $dir/log/error_log" >&2; exit 1; }

ppds=/usr/share/ppd/cupsfilters
# A PDF-output model that offers two-sided printing, and a monochrome one made from the generic model.
a4='s/^\*Default\(PageSize\|PageRegion\|ImageableArea\|PaperDimension\): .*/*Default\1: A4/'
sed -e "$a4" "$ppds/Ricoh-PDF_Printer-PDF.ppd" >"$dir/ppd/color.ppd"
sed -e "$a4" -e 's/^\*ColorDevice:.*/*ColorDevice: False/' -e 's/^\*DefaultColorSpace:.*/*DefaultColorSpace: Gray/' \
  "$ppds/Generic-PDF_Printer-PDF.ppd" >"$dir/ppd/mono.ppd"
# lpadmin sets the model's default paper from the system's paper (libpaper) unless told.
quiet() { PAPERSIZE=a4 "$@" 2> >(grep -v "drivers are deprecated" >&2); }
quiet lpadmin -p nivra-color -E -v "file://$dir/out/color.pdf" -P "$dir/ppd/color.ppd" -o Duplex=None -o media-default=iso_a4_210x297mm
quiet lpadmin -p nivra-mono -E -v "file://$dir/out/mono.pdf" -P "$dir/ppd/mono.ppd" -o media-default=iso_a4_210x297mm
lpadmin -d nivra-color
echo "CUPS_SERVER=$socket"
