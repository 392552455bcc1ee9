// xylor: its usage lines, commands and options. The command line parsers in
// cli/ accept what is listed here.
#include "common/program_help/program_help.h"

namespace xylor::help {

// Returns the help of the command line program, from which UsageText, HelpText, CommandHelpText
// and ManPage are all made. CommandHelpText answers nullopt for a command that is not among
// .commands, so a subcommand gets "xylor help COMMAND" and its manual section only once it has an
// entry here.
const ProgramHelp& XylorHelp() {
  // Built once, on the first call; the string_view members view string literals of static storage,
  // so they never dangle. Adjacent literals join at compile time, so a text split over source
  // lines stays one paragraph unless it holds "\n\n". Each synopsis entry is one printed line:
  // map's four entries give four usage lines (one date, a series of dates, the outlook, the
  // mosaic), and chart's two give show and write. Commands with empty options (krovak, grid,
  // chart) take only the positional arguments their synopsis names.
  static const ProgramHelp program{
      .name = "xylor",
      .summary = "the bark beetle phenology model from the command line",
      .synopsis = {"<command> [options]", "help [<command>]", "--help | --version"},
      .description =
          "xylor runs the development model of Ips typographus: one season from a weather CSV, "
          "the sun table of a year, the model library's answer for a place and date, "
          "development maps over an elevation grid, a query on a table directory or database, "
          "and the conversion of chart files to and from JSON.\n\n"
          "\"xylor help COMMAND\" or \"xylor COMMAND --help\" lists the options of one "
          "command. Options outside their bounds are refused, so no answer carries NaN or "
          "infinity.",
      .options = {{"-h, --help", "Print the help text and exit."},
                  {"--version", "Print the program name and version and exit."}},
      .commands =
          {
              {.name = "season",
               .synopsis = {"--weather FILE.csv --lat LAT --lon LON [--year Y] "
                            "[--policy stop|skip] [--sun-calc 0|1|2] "
                            "[--coeffs rudolfov|valmor] [--altitude A] [--start-day N] [--K k] "
                            "[--day-length h] [--glag g] [--ref-altitude m] [--unclipped] "
                            "[--format table|json]"},
               .description =
                   "Runs one season over the rows of a weather CSV with the header "
                   "dy,date,maxT,avgT,E_Wh_m2,Sun_h (ISO dates, \".\" decimals) and prints the "
                   "swarming onset, the dates of the completed half generations, the last day "
                   "computed and the development index G. A missing or impossible value the "
                   "run uses stops it with an error naming the row's date, and so do rows of "
                   "the year that are not one a day in date order from the start day on (a "
                   "missing day, a first row after the start day).",
               .options = {{"--weather FILE.csv", "The weather rows."},
                           {"--lat LAT", "Latitude, -90..90 degrees north."},
                           {"--lon LON", "Longitude, -180..180 degrees east."},
                           {"--year Y", "The year, 1..9999 (default: the year of the first row)."},
                           {"--policy stop|skip",
                            "stop (default): the first short day after 21 June ends the run; skip: "
                            "short days add nothing and the run goes on."},
                           {"--sun-calc 0|1|2",
                            "Radiation source: 0 (default) the E_Wh_m2 column, 1 from the Sun_h "
                            "sunshine hours, 2 a share of the potential radiation."},
                           {"--coeffs rudolfov|valmor",
                            "Coefficients of the radiation model (default rudolfov)."},
                           {"--altitude A",
                            "Target altitude, -500..9000 m; without it the temperatures stay at "
                            "the station's altitude."},
                           {"--start-day N", "First day of year run, 1..366 (default 92)."},
                           {"--K k", "Thermal constant, 1..100000 degree-days (default 557)."},
                           {"--day-length h", "Day-length threshold, 0..24 h (default 14.5)."},
                           {"--glag g", "Generation lag, -10..10 generations (default 0)."},
                           {"--ref-altitude m", "Altitude of the weather station, -500..9000 m."},
                           {"--unclipped", "Report the daily index as G itself, not clipped at 0."},
                           {"--format table|json", "Output as a text table (default) or JSON."}}},
              {.name = "sun",
               .synopsis = {"--lat LAT --lon LON --year Y [--format table|csv]"},
               .description =
                   "Prints day length, sunrise, sunset (on the UTC+1 clock; \"-1d\" or \"+1d\" "
                   "marks the day before or after) and potential radiation of every day of a "
                   "year at one place.",
               .options = {{"--lat LAT", "Latitude, -90..90 degrees north."},
                           {"--lon LON", "Longitude, -180..180 degrees east."},
                           {"--year Y", "The year, 1..9999."},
                           {"--format table|csv", "Output as a text table (default) or CSV."}}},
              {.name = "location",
               .synopsis = {"--model NAME --lat LAT --lon LON --date YYYY-MM-DD [--end-date D] "
                            "[--altitude A] [--obs-date D --obs-g G] [--appdata DIR] "
                            "[--format table|json]"},
               .description =
                   "Asks the model library for the development index of a model at a place "
                   "and date, with the prognosis of the next step, as the batch programs ask "
                   "it.",
               .options = {{"--model NAME", "A model of the model list (modellist.ini)."},
                           {"--lat LAT", "Latitude, -90..90 degrees north."},
                           {"--lon LON", "Longitude, -180..180 degrees east."},
                           {"--date YYYY-MM-DD", "The date asked for."},
                           {"--end-date D", "The last date of the weather used."},
                           {"--altitude A",
                            "Altitude of the place, -500..9000 m (default: the model's "
                            "elevation grid)."},
                           {"--obs-date D --obs-g G",
                            "An observed development index G on date D; both or neither."},
                           {"--appdata DIR",
                            "The application data directory holding modellist.ini (default: "
                            "~/.local/share/XYLOR, or the directory named on the first line "
                            "of its target.dir, as for every program)."},
                           {"--format table|json", "Output as text (default) or JSON."}}},
              {.name = "outlook",
               .synopsis = {"--model NAME --lat LAT --lon LON --date YYYY-MM-DD [--altitude A] "
                            "[--obs-date D --obs-g G] [--forecast FILE] [--appdata DIR] "
                            "[--format text|json]"},
               .description =
                   "Runs the rest of the season after the date once with each other year of "
                   "the model's weather (its days after the date's calendar day, dated into "
                   "the date's year) as the location run runs, and prints for every stage "
                   "step the date it was reached, its date in each of those years, the "
                   "share of years that reach it, the earliest, median, latest, 10th and "
                   "90th percentile dates, and each year's index at the season's end. Years "
                   "whose weather lacks a day after the date are listed as skipped with the "
                   "reason. Without another year, or without weather of the date's year up "
                   "to the date, there is no outlook: the reason goes to standard error and "
                   "the exit status is 1.",
               .options = {{"--model NAME", "A model of the model list (modellist.ini)."},
                           {"--lat LAT", "Latitude, -90..90 degrees north."},
                           {"--lon LON", "Longitude, -180..180 degrees east."},
                           {"--date YYYY-MM-DD", "The last day of the year's own weather."},
                           {"--altitude A",
                            "Altitude of the place, -500..9000 m (default: the model's "
                            "elevation grid)."},
                           {"--obs-date D --obs-g G",
                            "An observed development index G on date D (on or before the "
                            "date); both or neither."},
                           {"--forecast FILE",
                            "Forecast days right after the date, a CSV as xylor season "
                            "--weather reads it: used in every year before its own days. A day "
                            "that does not follow the date, or a gap, is refused."},
                           {"--appdata DIR",
                            "The application data directory holding modellist.ini and "
                            "ips_stages.txt (default as for every program)."},
                           {"--format text|json",
                            "A table for people (default) or one JSON document."}}},
              {.name = "krovak",
               .synopsis = {"LON LAT"},
               .description = "Prints the Krovak (S-JTSK) coordinates of a longitude and "
                              "latitude in degrees.",
               .options = {}},
              {.name = "grid",
               .synopsis = {"FILE.asc LON LAT"},
               .description = "Prints the value of an ESRI ASCII elevation grid at a longitude "
                              "and latitude, and whether it is valid.",
               .options = {}},
              {.name = "query",
               .synopsis = {"--database PATH --sql TEXT [--param name=value ...]"},
               .description = "Runs one statement on a table directory, an SQLite file or an ODBC "
                              "connection string and prints the result as CSV. A --param name the "
                              "statement does not have, or a placeholder left without a value, is "
                              "refused.",
               .options = {{"--database PATH",
                            "A table directory, an SQLite file or an ODBC connection string."},
                           {"--sql TEXT", "The statement."},
                           {"--param name=value",
                            "A value for the placeholder :name; may be repeated."}}},
              {.name = "chart",
               .synopsis = {"show FILE.gsf|FILE.chr", "write FILE.json OUT.gsf|OUT.chr"},
               .description =
                   "show prints a chart settings file or complete chart file as JSON; write "
                   "takes such JSON (members left out keep their defaults, unknown members "
                   "are refused) and writes the file. show followed by write gives the same "
                   "bytes back, except padding. A damaged file prints its load message and "
                   "exits 1.",
               .options = {}},
              // Kept in step with cli/map_command.cpp.
              {.name = "map",
               .synopsis = {"--model NAME --date YYYY-MM-DD [--end-date D] --dem FILE "
                            "[--nodata V] [--out DIR] [--format gtiff|asc] [--threads N] "
                            "[--tile I/N] [--appdata DIR]",
                            "--model NAME (--dates D1,D2,... | --from D1 --to D2 --every N) "
                            "--dem FILE [options as above]",
                            "--model NAME --date D --outlook --dem FILE [options as above]",
                            "--mosaic N [--out DIR]"},
               .description =
                   "Runs the model library's location run for every valid cell of an "
                   "elevation grid (ESRI ASCII, or any north-up raster GDAL reads) at the "
                   "cell's centre and altitude, up to the date, and writes index, stage_day "
                   "(one band per stage step reached), terminated, prognosis_value, "
                   "prognosis_day and (but in a --tile run) altitude rasters in the grid's "
                   "projection, the quick-look index.png "
                   "and summary.json into the output directory, all after the last cell and "
                   "published as one set: a fresh folder beside the directory replaces it "
                   "in one rename, its other files carried over. Progress goes to standard "
                   "error; Ctrl-C stops the run and writes nothing. Nothing is written when "
                   "a check fails; a grid with cells above 9000 m or below -500 m (holes "
                   "such as -9999 or -32768 the file does not declare as no data) is refused "
                   "before the first cell, naming them. Every tile's summary carries a run "
                   "id made from the model, dates, grid content, no-data, format and tile "
                   "count. --mosaic N joins the N tiles of one run with one VRT per output, "
                   "after reading every tile file whole; tiles of different runs are refused, "
                   "naming them. The VRTs read links of their own to the tile files, so a "
                   "tile run again later leaves a published mosaic as it is. A map of many "
                   "dates computes each cell's season once and publishes each date's map "
                   "whole into DIR/YYYY-MM-DD, exactly as a run of that date alone writes it, "
                   "then DIR/series: index.tif (one band per date), generations.tif (the "
                   "completed generations and the day development terminated, at the last "
                   "date) and summary.json. --outlook maps the season outlook of the date "
                   "into DIR/outlook: for each stage step after it that an analog year "
                   "reaches, median_day_STEP (day of year, no data where no year reaches it) "
                   "and share_STEP (0-1), with the analog years in summary.json. A map, a "
                   "series and an outlook may share DIR: publishing one keeps the others' "
                   "folders.",
               .options = {{"--model NAME", "A model of the model list (modellist.ini)."},
                           {"--date YYYY-MM-DD", "The date of the map."},
                           {"--dates D1,D2,...",
                            "Many dates of one year, ascending: a map of each in one run."},
                           {"--from D1", "The first date of a series of evenly spaced dates."},
                           {"--to D2", "The last date a series of --every N days may reach."},
                           {"--every N", "Days between the dates of the series, 1..366."},
                           {"--outlook",
                            "The outlook of the date: the rest of the season run with each "
                            "other year of the model's weather."},
                           {"--end-date YYYY-MM-DD",
                            "The model library's end date (default: the date)."},
                           {"--dem FILE",
                            "The elevation grid. S-JTSK grids are placed with the library's "
                            "Krovak code, other CRSs through PROJ; an .asc without .prj is "
                            "S-JTSK metres, or degrees when its whole extent lies within "
                            "+-180/+-90."},
                           {"--nodata V",
                            "Cells of the value V have no data, as if the grid declared it "
                            "(holes of -9999 or -32768 in a file without a no-data tag)."},
                           {"--out DIR",
                            "An existing output directory of the maps' own, in a writable "
                            "parent, not a mount point, without folders but the outlook, "
                            "series and YYYY-MM-DD ones of its own runs (default: the current "
                            "one)."},
                           {"--format gtiff|asc",
                            "GeoTIFF files (default) or ESRI ASCII grids with .prj."},
                           {"--threads N", "Worker threads, 1..256 (default 1)."},
                           {"--tile I/N",
                            "Compute only the I-th of N row bands, into files named "
                            "index_tileIofN.tif and so on."},
                           {"--mosaic N",
                            "After the N tile runs of one run: index.vrt and so on over the "
                            "tiles, the quick-look and the summary of the whole grid; the "
                            "tiles of an outlook in DIR/outlook are joined too."},
                           {"--appdata DIR",
                            "The application data directory holding modellist.ini (default: "
                            "~/.local/share/XYLOR, or the directory named on the first line of "
                            "its target.dir, as for every program)."}}},
              // Kept in step with cli/serve_command.cpp.
              {.name = "serve",
               .synopsis = {"[--listen ADDR:PORT] [--appdata DIR] [--maps DIR] [--web DIR] "
                            "[--threads N] [--connections N] [--connections-per-address N] "
                            "[--header-timeout SECONDS] [--timeout SECONDS] [--max-places N] "
                            "[--body-budget-mb MB] [--token-file FILE] [--max-distance-km KM]"},
               .description =
                   "Serves the models of the application data directory over HTTP with JSON "
                   "answers: GET /v1/models, /v1/models/NAME/location, /v1/models/NAME/season, "
                   "/v1/models/NAME/outlook, "
                   "POST /v1/requests (a request document of the JSON batch, answered with the "
                   "bytes the batch would write), GET /v1/maps and the files of the maps "
                   "under --maps, /healthz, /metrics (Prometheus), and the web map page at /. "
                   "Errors are JSON {\"error\", \"detail\"} with their HTTP status. One JSON "
                   "line per request goes to standard error. SIGTERM or Ctrl-C stops "
                   "accepting, closes idle and still-arriving requests, finishes the requests "
                   "that run and exits 0. TLS and rate limits belong to a reverse proxy in "
                   "front.",
               .options = {{"--listen ADDR:PORT",
                            "Address and port (default 127.0.0.1:8750; port 0 picks a free "
                            "one). An address beyond loopback needs --token-file."},
                           {"--appdata DIR",
                            "The application data directory holding modellist.ini and "
                            "ips_stages.txt (default as for every program)."},
                           {"--maps DIR",
                            "A folder whose sub-folders are maps written by xylor map; only "
                            "their files are served."},
                           {"--web DIR",
                            "The web page's folder (default: share/xylor/web beside the "
                            "program)."},
                           {"--threads N",
                            "Model runs at once, 1..256 (default: the number of cores)."},
                           {"--connections N",
                            "Connections open at once, 1..4096 (default 128); more are answered "
                            "503 at once."},
                           {"--connections-per-address N",
                            "Connections open at once from one client address, 1..4096 (default "
                            "32); more are answered 503 at once."},
                           {"--header-timeout SECONDS",
                            "Time for a request's line and headers to arrive whole, 1..3600 "
                            "(default 10)."},
                           {"--timeout SECONDS",
                            "Time for a body to arrive whole, and the longest stall while an "
                            "answer is written, 1..3600 (default 10); a kept-alive connection "
                            "closes after 5 idle seconds."},
                           {"--max-places N",
                            "Places one POST /v1/requests may hold (default 100000); counted "
                            "while the body arrives."},
                           {"--body-budget-mb MB",
                            "Request bodies held at once over all connections, in MiB (default "
                            "128); a body that does not fit is answered 503."},
                           {"--token-file FILE",
                            "A file only you can read (mode 600) holding a token of at least "
                            "16 characters; /v1 and /metrics then need \"Authorization: Bearer "
                            "TOKEN\"."},
                           {"--max-distance-km KM",
                            "A place farther from the model's station (its GeoLambda and "
                            "GeoPhi; without them, its elevation grid) is answered with "
                            "far_from_stations true and the page warns (default 100)."}}},
          },
      .exitStatus = {{"0", "Success."},
                     {"1",
                      "A run that failed: a missing sun-position library, an unknown "
                      "model, a statement the database refuses, a damaged file."},
                     {"2", "Bad arguments or bad input data."}},
      .files = {{"~/.local/share/XYLOR/modellist.ini",
                 "The model list of the location and map commands (NAME=directory lines)."}},
      .examples = {{"xylor season --weather demo/weather_2024.csv --lat 49.2 --lon 16.6",
                    "One season of the demo weather year:"},
                   {"xylor sun --lat 49.2 --lon 16.6 --year 2024 --format csv",
                    "The sun table of 2024 as CSV:"},
                   {"xylor map --model demo --date 2024-07-15 --dem demo/model/dem.asc "
                    "--out /tmp/maps --threads 2",
                    "Development maps of the demo model:"}},
  };
  // Each example's text ends in a colon, introducing its command line. The bounds, defaults and
  // exit statuses above are only words: nothing in this function checks them against the command
  // line parsers. Changing a bound, default, option name or exit status there therefore needs the
  // same change here, or both --help and the manual page state the old value.
  return program;
}

}  // namespace xylor::help
