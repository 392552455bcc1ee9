/*
 * Holds the service's OpenAPI 3.1 description as one JSON text and hands it out through
 * OpenApiDocument. The text lives in a function-local static, so it is built on the first call
 * (C++ makes that first initialisation safe when several threads call at once) and each later call
 * returns the same object. Routes share answer shapes through "$ref" pointers into
 * components/schemas, so a schema edited there changes every route that names it. The top-level
 * security list pairs the bearer scheme with an empty requirement, so by OpenAPI's rules either a
 * token or none is accepted unless a route sets its own list; the liveness, readiness, health and
 * page routes set an empty one, which asks for no token at all.
 */
#include "service/openapi.h"

namespace xylor {

// Kept by hand beside the routes in service_api.cpp; the service's program
// tests check real answers against it.
const std::string& OpenApiDocument() {
  // The raw string with the delimiter xylor_openapi keeps the JSON's quotes and backslashes as
  // written: the \" around Unanswered in the requests route reaches a JSON parser as an escaped
  // quote, not as a C++ escape, and stays a quote inside the description. The text must never hold
  // a right parenthesis followed by the delimiter and a quote, or the literal would end there.
  // Location is named three times, by the location route, by LocationFeature's properties and by
  // MapCell's season, so a field added to it shows in all three; it sets additionalProperties
  // false, so an answer carrying a field it does not list does not match it.
  static const std::string document = R"xylor_openapi({
 "openapi": "3.1.0",
 "info": {
  "title": "xylor serve",
  "version": "1",
  "description": "The bark beetle development model over HTTP: development state at a place, the season's curve, JSON requests as the folder batch answers them, and the published development maps. Every error is a JSON object {error, detail} with the parameter or JSON pointer at fault."
 },
 "paths": {
  "/v1/models": {
   "get": {
    "summary": "The models of the model list",
    "responses": {
     "200": {
      "description": "Every listed model, whether it loads, its weather span and parameters.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/ModelList"
        }
       }
      }
     },
     "401": {
      "description": "A token is needed (Authorization: Bearer TOKEN) and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "The model cannot be loaded, its weather cannot be read, or every model thread stayed busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/models/{name}/location": {
   "get": {
    "summary": "Development state at a place on a date",
    "parameters": [
     {
      "name": "name",
      "in": "path",
      "required": true,
      "description": "The model's name as the model list writes it (letter case ignored).",
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "lat",
      "in": "query",
      "required": true,
      "description": "Latitude, degrees north (-90 to 90).",
      "schema": {
       "type": "number"
      }
     },
     {
      "name": "lon",
      "in": "query",
      "required": true,
      "description": "Longitude, degrees east (-180 to 180).",
      "schema": {
       "type": "number"
      }
     },
     {
      "name": "date",
      "in": "query",
      "required": true,
      "description": "The date asked (YYYY-MM-DD).",
      "schema": {
       "type": "string",
       "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
      }
     },
     {
      "name": "end_date",
      "in": "query",
      "required": false,
      "description": "The last day computed (YYYY-MM-DD, not before date); default: date.",
      "schema": {
       "type": "string",
       "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
      }
     },
     {
      "name": "altitude",
      "in": "query",
      "required": false,
      "description": "Metres above sea level; default: the model's elevation grid, else the station's altitude.",
      "schema": {
       "type": "number"
      }
     },
     {
      "name": "observed_date",
      "in": "query",
      "required": false,
      "description": "Date of an observed stage (with observed_stage).",
      "schema": {
       "type": "string",
       "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
      }
     },
     {
      "name": "observed_stage",
      "in": "query",
      "required": false,
      "description": "Observed stage, a line of the stage table (with observed_date).",
      "schema": {
       "type": "integer"
      }
     },
     {
      "name": "format",
      "in": "query",
      "required": false,
      "description": "json (default) or geojson: a GeoJSON Feature whose properties are the answer.",
      "schema": {
       "type": "string",
       "enum": [
        "json",
        "geojson"
       ]
      }
     }
    ],
    "responses": {
     "200": {
      "description": "The development index and its prognosis.",
      "headers": {
       "Cache-Control": {
        "description": "no-store unless the weather of the year is final.",
        "schema": {
         "type": "string"
        }
       }
      },
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Location"
        }
       },
       "application/geo+json": {
        "schema": {
         "$ref": "#/components/schemas/LocationFeature"
        }
       }
      }
     },
     "400": {
      "description": "A parameter is missing, malformed or unknown.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "404": {
      "description": "There is no such model.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "422": {
      "description": "A value is out of range, or the model has no weather for the year asked.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "401": {
      "description": "A token is needed (Authorization: Bearer TOKEN) and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "The model cannot be loaded, its weather cannot be read, or every model thread stayed busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/models/{name}/outlook": {
   "get": {
    "summary": "The rest of the season with each past year of the model's weather",
    "parameters": [
     {
      "name": "name",
      "in": "path",
      "required": true,
      "description": "The model's name as the model list writes it (letter case ignored).",
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "lat",
      "in": "query",
      "required": true,
      "description": "Latitude, degrees north.",
      "schema": {
       "type": "number"
      }
     },
     {
      "name": "lon",
      "in": "query",
      "required": true,
      "description": "Longitude, degrees east.",
      "schema": {
       "type": "number"
      }
     },
     {
      "name": "date",
      "in": "query",
      "required": true,
      "description": "The last day of the year's own weather, YYYY-MM-DD.",
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "altitude",
      "in": "query",
      "required": false,
      "description": "Metres above sea level (default: the model's elevation grid).",
      "schema": {
       "type": "number"
      }
     },
     {
      "name": "obs_date",
      "in": "query",
      "required": false,
      "description": "The date of an observed development index (with obs_g), on or before date.",
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "obs_g",
      "in": "query",
      "required": false,
      "description": "The observed development index G (with obs_date).",
      "schema": {
       "type": "number"
      }
     }
    ],
    "responses": {
     "200": {
      "description": "Every stage step's date in each analog year and its range; the bytes xylor outlook --format json prints.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Outlook"
        }
       }
      }
     },
     "400": {
      "description": "A parameter is missing, malformed or unknown.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "404": {
      "description": "There is no such model.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "422": {
      "description": "A value is out of range, or there is no outlook: no weather of the year up to the date, or no other year with every day after it.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "401": {
      "description": "A token is needed (Authorization: Bearer TOKEN) and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "The model or the stage table cannot be read, or the service is busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/models/{name}/season": {
   "get": {
    "summary": "The index of every day of a season",
    "parameters": [
     {
      "name": "name",
      "in": "path",
      "required": true,
      "description": "The model's name as the model list writes it (letter case ignored).",
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "lat",
      "in": "query",
      "required": true,
      "description": "Latitude, degrees north.",
      "schema": {
       "type": "number"
      }
     },
     {
      "name": "lon",
      "in": "query",
      "required": true,
      "description": "Longitude, degrees east.",
      "schema": {
       "type": "number"
      }
     },
     {
      "name": "year",
      "in": "query",
      "required": true,
      "description": "The season's year.",
      "schema": {
       "type": "integer"
      }
     },
     {
      "name": "altitude",
      "in": "query",
      "required": false,
      "description": "Metres above sea level.",
      "schema": {
       "type": "number"
      }
     }
    ],
    "responses": {
     "200": {
      "description": "The season's curve as far as the weather goes.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Season"
        }
       }
      }
     },
     "400": {
      "description": "A parameter is missing, malformed or unknown.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "404": {
      "description": "There is no such model.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "422": {
      "description": "A value is out of range, or the model has no weather for the year.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "401": {
      "description": "A token is needed (Authorization: Bearer TOKEN) and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "The model cannot be loaded, its weather cannot be read, or every model thread stayed busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/requests": {
   "post": {
    "summary": "A JSON request answered as the folder batch answers it",
    "requestBody": {
     "required": true,
     "content": {
      "application/json": {
       "schema": {
        "$ref": "#/components/schemas/RequestDocument"
       }
      }
     }
    },
    "responses": {
     "200": {
      "description": "The document with the answers written into its places; a place that could not be answered carries \"Unanswered\" with the reason.",
      "headers": {
       "X-Xylor-Places": {
        "description": "Places in the request.",
        "schema": {
         "type": "integer"
        }
       },
       "X-Xylor-Unanswered": {
        "description": "Places left unanswered.",
        "schema": {
         "type": "integer"
        }
       }
      },
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/RequestDocument"
        }
       }
      }
     },
     "400": {
      "description": "Not JSON in UTF-8, a key given twice, or a value of the wrong type (pointer names it).",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "404": {
      "description": "The request's Model is not in the model list (pointer /Model).",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "413": {
      "description": "The body or the number of places is over the limit.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "422": {
      "description": "None of the places could be answered, a value is out of range, the coordinate system is not WGS 84, or there is no weather for the year.",
      "content": {
       "application/json": {
        "schema": {
         "anyOf": [
          {
           "$ref": "#/components/schemas/Error"
          },
          {
           "$ref": "#/components/schemas/Unanswered"
          }
         ]
        }
       }
      }
     },
     "401": {
      "description": "A token is needed (Authorization: Bearer TOKEN) and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "The model cannot be loaded, its weather cannot be read, or every model thread stayed busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/maps": {
   "get": {
    "summary": "The published maps, newest first",
    "parameters": [
     {
      "name": "model",
      "in": "query",
      "required": false,
      "description": "Only maps of this model (letter case ignored).",
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "from",
      "in": "query",
      "required": false,
      "description": "Only maps dated on or after (YYYY-MM-DD).",
      "schema": {
       "type": "string",
       "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
      }
     },
     {
      "name": "to",
      "in": "query",
      "required": false,
      "description": "Only maps dated on or before (YYYY-MM-DD).",
      "schema": {
       "type": "string",
       "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
      }
     },
     {
      "name": "limit",
      "in": "query",
      "required": false,
      "description": "At most this many maps (1 to 10000).",
      "schema": {
       "type": "integer",
       "minimum": 1
      }
     },
     {
      "name": "offset",
      "in": "query",
      "required": false,
      "description": "Maps to skip (0 and up).",
      "schema": {
       "type": "integer",
       "minimum": 0
      }
     }
    ],
    "responses": {
     "200": {
      "description": "One page of the list and the number of matching maps.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/MapList"
        }
       }
      }
     },
     "400": {
      "description": "A parameter is malformed or unknown.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "422": {
      "description": "A parameter is out of range.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "401": {
      "description": "A token is needed (Authorization: Bearer TOKEN) and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "The model cannot be loaded, its weather cannot be read, or every model thread stayed busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/maps/{id}": {
   "get": {
    "summary": "One map: bounds, summary, legend, overlay and outputs",
    "parameters": [
     {
      "name": "id",
      "in": "path",
      "required": true,
      "schema": {
       "type": "string"
      }
     }
    ],
    "responses": {
     "200": {
      "description": "The map.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Map"
        }
       }
      }
     },
     "404": {
      "description": "There is no such map.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "401": {
      "description": "A token is needed (Authorization: Bearer TOKEN) and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "The model cannot be loaded, its weather cannot be read, or every model thread stayed busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/maps/{id}/{file}": {
   "get": {
    "summary": "A file of a map: overlay.png, index.png or a raster output",
    "parameters": [
     {
      "name": "id",
      "in": "path",
      "required": true,
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "file",
      "in": "path",
      "required": true,
      "schema": {
       "type": "string"
      }
     }
    ],
    "responses": {
     "200": {
      "description": "The file's bytes.",
      "content": {
       "image/png": {},
       "application/octet-stream": {}
      }
     },
     "304": {
      "description": "The client's copy (If-None-Match) is current."
     },
     "404": {
      "description": "There is no such map or file.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "401": {
      "description": "A token is needed (Authorization: Bearer TOKEN) and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "The model cannot be loaded, its weather cannot be read, or every model thread stayed busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/openapi.json": {
   "get": {
    "summary": "This document",
    "responses": {
     "200": {
      "description": "The OpenAPI document.",
      "content": {
       "application/json": {}
      }
     }
    }
   }
  },
  "/livez": {
   "get": {
    "summary": "The process answers (for systemd and restarts)",
    "security": [],
    "responses": {
     "200": {
      "description": "Always, while the process serves.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Live"
        }
       }
      }
     }
    }
   }
  },
  "/readyz": {
   "get": {
    "summary": "Whether this replica can answer (for load balancers)",
    "security": [],
    "parameters": [
     {
      "name": "model",
      "in": "query",
      "required": false,
      "description": "Ask about this model only.",
      "schema": {
       "type": "string"
      }
     }
    ],
    "responses": {
     "200": {
      "description": "At least one model (or the one asked) is loaded and its weather is recent enough.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Ready"
        }
       }
      }
     },
     "503": {
      "description": "No model (or not the one asked) can answer.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Ready"
        }
       }
      }
     },
     "404": {
      "description": "The model asked is not in the model list.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/healthz": {
   "get": {
    "summary": "Every model loaded (kept for older setups; prefer /readyz)",
    "security": [],
    "responses": {
     "200": {
      "description": "Every model loads.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Health"
        }
       }
      }
     },
     "503": {
      "description": "A model does not load, or there is none.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Health"
        }
       }
      }
     }
    }
   }
  },
  "/metrics": {
   "get": {
    "summary": "Prometheus metrics",
    "responses": {
     "200": {
      "description": "Text exposition format 0.0.4.",
      "content": {
       "text/plain": {}
      }
     },
     "401": {
      "description": "A token is needed (Authorization: Bearer TOKEN) and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "The model cannot be loaded, its weather cannot be read, or every model thread stayed busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/maps/{id}/cell": {
   "get": {
    "summary": "The cell of a map under a place: the values the map stores there, so a click shows what its colour shows",
    "parameters": [
     {
      "name": "id",
      "in": "path",
      "required": true,
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "lat",
      "in": "query",
      "required": true,
      "description": "Latitude, degrees north (WGS 84).",
      "schema": {
       "type": "number"
      }
     },
     {
      "name": "lon",
      "in": "query",
      "required": true,
      "description": "Longitude, degrees east (WGS 84).",
      "schema": {
       "type": "number"
      }
     }
    ],
    "responses": {
     "200": {
      "description": "The cell and the value of every output raster there (null: no data).",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/MapCell"
        }
       }
      }
     },
     "400": {
      "description": "A parameter is missing, malformed or unknown.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "404": {
      "description": "There is no such map, or the place lies outside it.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "422": {
      "description": "A parameter is out of range, the map is a mosaic of tiles or an outlook only (no index), or its rasters cannot be read or placed.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "401": {
      "description": "A token is needed and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/maps/{id}/tiles/{z}/{x}/{y}.png": {
   "get": {
    "summary": "An XYZ tile of a map's layer (Web Mercator, 256 px, in the colours of the layer's legend and overlay picture), for QGIS and web maps",
    "parameters": [
     {
      "name": "id",
      "in": "path",
      "required": true,
      "description": "The map.",
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "z",
      "in": "path",
      "required": true,
      "description": "Zoom, 0 to 22.",
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "x",
      "in": "path",
      "required": true,
      "description": "Column, 0 to 2^z - 1.",
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "y",
      "in": "path",
      "required": true,
      "description": "Row from the north, 0 to 2^z - 1.",
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "layer",
      "in": "query",
      "required": false,
      "description": "The layer drawn, an id /v1/maps/{id}/layers lists (index, stage_day_<step>, generations, median_day_<step>, share_<step>); the index when not given.",
      "schema": {
       "type": "string",
       "default": "index"
      }
     }
    ],
    "responses": {
     "200": {
      "description": "The tile; transparent where the map has no cell.",
      "content": {
       "image/png": {}
      }
     },
     "304": {
      "description": "The client's copy (If-None-Match) is current."
     },
     "404": {
      "description": "There is no such map, tile or layer of the map.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "401": {
      "description": "A token is needed and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "Every model thread stayed busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "422": {
      "description": "The map's index or the layer's raster cannot be read or placed, or the layer is not of the map's grid.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/maps/{id}/layers": {
   "get": {
    "summary": "The layers a map can be shown as: index, stage days, generations, outlook median day and share",
    "parameters": [
     {
      "name": "id",
      "in": "path",
      "required": true,
      "description": "The map.",
      "schema": {
       "type": "string"
      }
     }
    ],
    "responses": {
     "200": {
      "description": "The layers.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/MapLayers"
        }
       }
      }
     },
     "304": {
      "description": "The client's copy (If-None-Match) is current."
     },
     "404": {
      "description": "There is no such map.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "401": {
      "description": "A token is needed and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "Every model thread stayed busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/maps/{id}/layers/{layer}": {
   "get": {
    "summary": "One layer of a map: its legend over its own range of values and its overlay",
    "parameters": [
     {
      "name": "id",
      "in": "path",
      "required": true,
      "description": "The map.",
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "layer",
      "in": "path",
      "required": true,
      "description": "A layer's id, as the map's layers list it.",
      "schema": {
       "type": "string"
      }
     }
    ],
    "responses": {
     "200": {
      "description": "The layer.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/MapLayer"
        }
       }
      }
     },
     "304": {
      "description": "The client's copy (If-None-Match) is current."
     },
     "404": {
      "description": "There is no such map or layer.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "401": {
      "description": "A token is needed and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "Every model thread stayed busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "422": {
      "description": "The layer's raster cannot be read or is not of the map's grid.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/v1/maps/{id}/layers/{layer}.png": {
   "get": {
    "summary": "A layer of a map as a Web Mercator overlay on the map's bounds, in its legend's colours",
    "parameters": [
     {
      "name": "id",
      "in": "path",
      "required": true,
      "description": "The map.",
      "schema": {
       "type": "string"
      }
     },
     {
      "name": "layer",
      "in": "path",
      "required": true,
      "description": "A layer's id, as the map's layers list it.",
      "schema": {
       "type": "string"
      }
     }
    ],
    "responses": {
     "200": {
      "description": "The overlay; transparent where the layer has no value.",
      "content": {
       "image/png": {}
      }
     },
     "304": {
      "description": "The client's copy (If-None-Match) is current."
     },
     "404": {
      "description": "There is no such map or layer.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "401": {
      "description": "A token is needed and was not given or is wrong.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "405": {
      "description": "The method is not allowed on this route.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "503": {
      "description": "Every model thread stayed busy.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     },
     "422": {
      "description": "The layer's raster cannot be read or is not of the map's grid.",
      "content": {
       "application/json": {
        "schema": {
         "$ref": "#/components/schemas/Error"
        }
       }
      }
     }
    }
   }
  },
  "/page.json": {
   "get": {
    "summary": "What the web page needs before it may know a token",
    "security": [],
    "responses": {
     "200": {
      "description": "The base map's tile URL given with --tiles, or null.",
      "content": {
       "application/json": {
        "schema": {
         "type": "object",
         "required": [
          "tiles"
         ],
         "properties": {
          "tiles": {
           "type": [
            "string",
            "null"
           ]
          }
         },
         "additionalProperties": false
        }
       }
      }
     }
    }
   }
  }
 },
 "components": {
  "securitySchemes": {
   "bearer": {
    "type": "http",
    "scheme": "bearer",
    "description": "Needed when the service was started with --token-file."
   }
  },
  "schemas": {
   "Error": {
    "type": "object",
    "required": [
     "error",
     "detail"
    ],
    "properties": {
     "error": {
      "type": "string"
     },
     "detail": {
      "type": "string"
     },
     "parameter": {
      "type": "string"
     },
     "pointer": {
      "type": "string"
     }
    }
   },
   "Unanswered": {
    "type": "object",
    "required": [
     "error",
     "detail",
     "pointer",
     "unanswered"
    ],
    "properties": {
     "error": {
      "const": "unanswered"
     },
     "detail": {
      "type": "string"
     },
     "pointer": {
      "type": "string"
     },
     "unanswered": {
      "type": "array",
      "items": {
       "type": "object",
       "required": [
        "pointer",
        "reason"
       ],
       "properties": {
        "pointer": {
         "type": "string"
        },
        "reason": {
         "type": "string"
        }
       },
       "additionalProperties": false
      }
     }
    }
   },
   "Stage": {
    "type": "object",
    "required": [
     "g",
     "name",
     "date"
    ],
    "properties": {
     "g": {
      "type": "number"
     },
     "name": {
      "type": "string"
     },
     "date": {
      "type": [
       "string",
       "null"
      ],
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     },
     "label": {
      "type": "string",
      "description": "The stage table's text for the first stage of this G (ips_stages.txt)."
     }
    },
    "additionalProperties": false
   },
   "Location": {
    "type": "object",
    "required": [
     "model",
     "latitude",
     "longitude",
     "date",
     "end_date",
     "index",
     "index_date",
     "altitude",
     "altitude_source",
     "stages",
     "prognosis",
     "terminated"
    ],
    "properties": {
     "model": {
      "type": "string"
     },
     "latitude": {
      "type": "number"
     },
     "longitude": {
      "type": "number"
     },
     "date": {
      "type": "string",
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     },
     "end_date": {
      "type": "string",
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     },
     "index": {
      "type": "number",
      "minimum": -1,
      "description": "Development index: -1 to 0 before the onset of swarming, then G (0.5 per stage)."
     },
     "index_date": {
      "type": [
       "string",
       "null"
      ],
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     },
     "altitude": {
      "type": "number"
     },
     "altitude_source": {
      "enum": [
       "given",
       "grid",
       "station"
      ]
     },
     "stages": {
      "type": "array",
      "items": {
       "$ref": "#/components/schemas/Stage"
      }
     },
     "prognosis": {
      "oneOf": [
       {
        "type": "null"
       },
       {
        "type": "object",
        "required": [
         "value",
         "date"
        ],
        "properties": {
         "value": {
          "type": "number"
         },
         "date": {
          "type": [
           "string",
           "null"
          ],
          "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
         }
        },
        "additionalProperties": false
       }
      ]
     },
     "terminated": {
      "type": "boolean"
     },
     "observed": {
      "type": "object",
      "required": [
       "date",
       "stage",
       "g"
      ],
      "properties": {
       "date": {
        "type": "string",
        "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
       },
       "stage": {
        "type": "integer"
       },
       "g": {
        "type": "number"
       }
      },
      "additionalProperties": false
     },
     "station_distance_km": {
      "description": "How far the place lies from the model's station (IniVals GeoLambda/GeoPhi) or, for a model that names none, from its elevation grid (0 inside it); null when the model gives neither.",
      "type": [
       "number",
       "null"
      ]
     },
     "station_region": {
      "enum": [
       "station",
       "elevation grid",
       null
      ]
     },
     "far_from_stations": {
      "description": "station_distance_km exceeds the service's --max-distance-km.",
      "type": "boolean"
     }
    },
    "additionalProperties": false
   },
   "LocationFeature": {
    "type": "object",
    "required": [
     "type",
     "geometry",
     "properties"
    ],
    "properties": {
     "type": {
      "const": "Feature"
     },
     "geometry": {
      "type": "object",
      "required": [
       "type",
       "coordinates"
      ],
      "properties": {
       "type": {
        "const": "Point"
       },
       "coordinates": {
        "type": "array",
        "items": {
         "type": "number"
        },
        "minItems": 2,
        "maxItems": 2
       }
      }
     },
     "properties": {
      "$ref": "#/components/schemas/Location"
     }
    }
   },
   "Outlook": {
    "type": "object",
    "required": [
     "model",
     "latitude",
     "longitude",
     "date",
     "altitude",
     "altitude_source",
     "analog_years",
     "skipped_years",
     "index",
     "stages",
     "season_end"
    ],
    "properties": {
     "model": {
      "type": "string"
     },
     "latitude": {
      "type": "number"
     },
     "longitude": {
      "type": "number"
     },
     "date": {
      "type": "string",
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     },
     "altitude": {
      "type": "number"
     },
     "altitude_source": {
      "enum": [
       "given",
       "grid",
       "station"
      ]
     },
     "analog_years": {
      "type": "array",
      "items": {
       "type": "integer"
      },
      "minItems": 1
     },
     "skipped_years": {
      "type": "array",
      "items": {
       "type": "object",
       "required": [
        "year",
        "reason"
       ],
       "properties": {
        "year": {
         "type": "integer"
        },
        "reason": {
         "type": "string"
        }
       },
       "additionalProperties": false
      }
     },
     "index": {
      "type": "number"
     },
     "stages": {
      "type": "array",
      "items": {
       "$ref": "#/components/schemas/OutlookStage"
      }
     },
     "season_end": {
      "type": "object",
      "required": [
       "by_year",
       "terminated"
      ],
      "properties": {
       "by_year": {
        "type": "object",
        "additionalProperties": {
         "type": "number"
        }
       },
       "terminated": {
        "type": "object",
        "additionalProperties": {
         "type": "boolean"
        }
       }
      },
      "additionalProperties": false
     }
    },
    "additionalProperties": false
   },
   "OutlookStage": {
    "type": "object",
    "required": [
     "g",
     "name",
     "reached",
     "by_year",
     "share",
     "earliest",
     "median",
     "latest",
     "p10",
     "p90"
    ],
    "properties": {
     "g": {
      "type": "number"
     },
     "name": {
      "type": [
       "string",
       "null"
      ]
     },
     "reached": {
      "type": [
       "string",
       "null"
      ],
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     },
     "by_year": {
      "type": "object",
      "propertyNames": {
       "pattern": "^[0-9]{1,4}$"
      },
      "additionalProperties": {
       "type": [
        "string",
        "null"
       ],
       "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
      }
     },
     "share": {
      "type": "number",
      "minimum": 0,
      "maximum": 1
     },
     "earliest": {
      "type": [
       "string",
       "null"
      ],
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     },
     "median": {
      "type": [
       "string",
       "null"
      ],
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     },
     "latest": {
      "type": [
       "string",
       "null"
      ],
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     },
     "p10": {
      "type": [
       "string",
       "null"
      ],
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     },
     "p90": {
      "type": [
       "string",
       "null"
      ],
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     }
    },
    "additionalProperties": false
   },
   "Season": {
    "type": "object",
    "required": [
     "model",
     "latitude",
     "longitude",
     "year",
     "altitude",
     "altitude_source",
     "dates",
     "index",
     "stages",
     "terminated",
     "last_date"
    ],
    "properties": {
     "model": {
      "type": "string"
     },
     "latitude": {
      "type": "number"
     },
     "longitude": {
      "type": "number"
     },
     "year": {
      "type": "integer"
     },
     "altitude": {
      "type": "number"
     },
     "altitude_source": {
      "enum": [
       "given",
       "grid",
       "station"
      ]
     },
     "dates": {
      "type": "array",
      "items": {
       "type": "string",
       "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
      }
     },
     "index": {
      "type": "array",
      "items": {
       "type": [
        "number",
        "null"
       ]
      }
     },
     "stages": {
      "type": "array",
      "items": {
       "$ref": "#/components/schemas/Stage"
      }
     },
     "terminated": {
      "type": "boolean"
     },
     "last_date": {
      "type": [
       "string",
       "null"
      ],
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     }
    },
    "additionalProperties": false
   },
   "ModelList": {
    "type": "object",
    "required": [
     "models"
    ],
    "properties": {
     "models": {
      "type": "array",
      "items": {
       "type": "object",
       "required": [
        "name",
        "id",
        "loaded"
       ],
       "properties": {
        "name": {
         "type": "string"
        },
        "id": {
         "type": "integer"
        },
        "loaded": {
         "type": "boolean"
        },
        "error": {
         "type": "string"
        },
        "weather": {
         "type": "object",
         "required": [
          "first",
          "last"
         ],
         "properties": {
          "first": {
           "type": [
            "string",
            "null"
           ],
           "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
          },
          "last": {
           "type": [
            "string",
            "null"
           ],
           "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
          }
         }
        },
        "parameters": {
         "type": "object"
        },
        "elevation_grid": {
         "type": "boolean"
        }
       }
      }
     }
    }
   },
   "RequestDocument": {
    "type": "object",
    "description": "Model, CoordinateSystem (WGS 84), RequestDate and Locations; other keys come back unchanged. A key given twice in one object is refused.",
    "properties": {
     "Model": {
      "type": "string"
     },
     "CoordinateSystem": {
      "type": "string"
     },
     "RequestDate": {
      "type": "string"
     },
     "Locations": {
      "type": "array",
      "items": {
       "type": "object",
       "properties": {
        "Latitude": {
         "type": "number"
        },
        "Longitude": {
         "type": "number"
        },
        "Altitude": {
         "type": "number",
         "minimum": -500,
         "maximum": 9000,
         "description": "Metres, the altitude of the run as the location route's altitude; without it the model's elevation grid gives it"
        },
        "RecordedDate": {
         "type": "string"
        },
        "DevStage": {
         "type": "integer"
        },
        "DevStageIndex": {},
        "DevStageDate": {},
        "PredictedDevStageIndex": {},
        "PredictedDevStageDate": {},
        "DevelopmentTerminated": {},
        "Unanswered": {
         "type": "string",
         "description": "Why the place has no answer; absent when it has one."
        }
       }
      }
     }
    }
   },
   "Bounds": {
    "oneOf": [
     {
      "type": "null"
     },
     {
      "type": "object",
      "required": [
       "south",
       "west",
       "north",
       "east"
      ],
      "properties": {
       "south": {
        "type": "number"
       },
       "west": {
        "type": "number"
       },
       "north": {
        "type": "number"
       },
       "east": {
        "type": "number"
       }
      },
      "additionalProperties": false
     }
    ]
   },
   "MapList": {
    "type": "object",
    "required": [
     "maps",
     "series",
     "total",
     "offset",
     "limit"
    ],
    "properties": {
     "maps": {
      "type": "array",
      "items": {
       "type": "object",
       "required": [
        "id",
        "model",
        "date",
        "bounds"
       ],
       "properties": {
        "id": {
         "type": "string"
        },
        "model": {
         "type": "string"
        },
        "date": {
         "type": "string",
         "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
        },
        "bounds": {
         "$ref": "#/components/schemas/Bounds"
        },
        "error": {
         "type": "string"
        },
        "series": {
         "type": "string",
         "description": "The series (see series) this map is a date of."
        },
        "kind": {
         "const": "outlook",
         "description": "The map is an outlook only (xylor map --outlook into a folder of its own): its layers are the outlook's median days and shares; it has no index, overlay, index tiles or cell answers (its layers' tiles are drawn with ?layer=)."
        }
       },
       "additionalProperties": false
      }
     },
     "series": {
      "type": "array",
      "description": "The series of maps (xylor map --dates), each with its dates in order; a date's map is listed under maps with the id given here.",
      "items": {
       "type": "object",
       "required": [
        "id",
        "model",
        "run_id",
        "dates"
       ],
       "properties": {
        "id": {
         "type": "string"
        },
        "model": {
         "type": "string"
        },
        "run_id": {
         "type": [
          "string",
          "null"
         ]
        },
        "dates": {
         "type": "array",
         "items": {
          "type": "object",
          "required": [
           "date",
           "map"
          ],
          "properties": {
           "date": {
            "type": "string",
            "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
           },
           "map": {
            "type": "string"
           }
          },
          "additionalProperties": false
         }
        }
       },
       "additionalProperties": false
      }
     },
     "total": {
      "type": "integer"
     },
     "offset": {
      "type": "integer"
     },
     "limit": {
      "type": "integer"
     }
    },
    "additionalProperties": false
   },
   "MapLayers": {
    "type": "object",
    "required": [
     "id",
     "layers"
    ],
    "additionalProperties": false,
    "properties": {
     "id": {
      "type": "string"
     },
     "layers": {
      "type": "array",
      "items": {
       "type": "object",
       "required": [
        "id",
        "title",
        "kind",
        "details",
        "overlay"
       ],
       "additionalProperties": false,
       "properties": {
        "id": {
         "type": "string"
        },
        "title": {
         "type": "string"
        },
        "kind": {
         "enum": [
          "index",
          "day",
          "generations",
          "share"
         ]
        },
        "details": {
         "type": "string"
        },
        "overlay": {
         "type": "string"
        }
       }
      }
     }
    }
   },
   "MapLayer": {
    "type": "object",
    "required": [
     "id",
     "layer",
     "title",
     "kind",
     "year",
     "bounds",
     "legend",
     "overlay"
    ],
    "additionalProperties": false,
    "properties": {
     "id": {
      "type": "string"
     },
     "layer": {
      "type": "string"
     },
     "title": {
      "type": "string"
     },
     "kind": {
      "enum": [
       "index",
       "day",
       "generations",
       "share"
      ]
     },
     "year": {
      "type": "integer",
      "description": "The map's year: a day layer's values are days of this year."
     },
     "bounds": {
      "$ref": "#/components/schemas/Bounds"
     },
     "error": {
      "type": "string"
     },
     "legend": {
      "type": "object",
      "required": [
       "title",
       "min",
       "max",
       "stops",
       "no_data_color"
      ],
      "properties": {
       "title": {
        "type": "string"
       },
       "min": {
        "type": "number"
       },
       "max": {
        "type": "number"
       },
       "stops": {
        "type": "array",
        "items": {
         "type": "object",
         "required": [
          "value",
          "color"
         ],
         "properties": {
          "value": {
           "type": "number"
          },
          "color": {
           "type": "string",
           "pattern": "^#[0-9a-f]{6}$"
          }
         }
        }
       },
       "no_data_color": {
        "type": "string"
       }
      }
     },
     "overlay": {
      "type": "string"
     }
    }
   },
   "Map": {
    "type": "object",
    "required": [
     "id",
     "model",
     "date",
     "bounds",
     "summary",
     "legend",
     "overlay",
     "quick_look",
     "outputs"
    ],
    "properties": {
     "id": {
      "type": "string"
     },
     "model": {
      "type": "string"
     },
     "date": {
      "type": "string",
      "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
     },
     "bounds": {
      "$ref": "#/components/schemas/Bounds"
     },
     "error": {
      "type": "string"
     },
     "kind": {
      "const": "outlook",
      "description": "An outlook only: the summary and outputs are the outlook's; no legend (each layer has its own), overlay or quick-look."
     },
     "summary": {
      "type": "object"
     },
     "legend": {
      "type": [
       "object",
       "null"
      ],
      "required": [
       "title",
       "min",
       "max",
       "stops"
      ]
     },
     "overlay": {
      "type": [
       "string",
       "null"
      ]
     },
     "quick_look": {
      "type": [
       "string",
       "null"
      ]
     },
     "outputs": {
      "type": "array",
      "items": {
       "type": "string"
      }
     }
    }
   },
   "Live": {
    "type": "object",
    "required": [
     "status"
    ],
    "properties": {
     "status": {
      "const": "ok"
     }
    }
   },
   "Ready": {
    "type": "object",
    "required": [
     "status",
     "max_weather_age_days",
     "models"
    ],
    "properties": {
     "status": {
      "enum": [
       "ready",
       "not ready"
      ]
     },
     "detail": {
      "type": "string"
     },
     "max_weather_age_days": {
      "type": [
       "integer",
       "null"
      ]
     },
     "models": {
      "type": "array",
      "items": {
       "type": "object",
       "required": [
        "name",
        "ready",
        "loaded",
        "weather_last",
        "weather_age_days"
       ],
       "properties": {
        "name": {
         "type": "string"
        },
        "ready": {
         "type": "boolean"
        },
        "loaded": {
         "type": "boolean"
        },
        "weather_last": {
         "type": [
          "string",
          "null"
         ],
         "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"
        },
        "weather_age_days": {
         "type": [
          "integer",
          "null"
         ]
        },
        "reason": {
         "type": "string"
        }
       },
       "additionalProperties": false
      }
     }
    },
    "additionalProperties": false
   },
   "Health": {
    "type": "object",
    "required": [
     "status",
     "models"
    ],
    "properties": {
     "status": {
      "enum": [
       "ok",
       "failing"
      ]
     },
     "detail": {
      "type": "string"
     },
     "models": {
      "type": "array",
      "items": {
       "type": "object",
       "required": [
        "name",
        "id",
        "loaded"
       ]
      }
     }
    }
   },
   "MapCell": {
    "type": "object",
    "required": [
     "id",
     "model",
     "date",
     "cell",
     "values"
    ],
    "properties": {
     "id": {
      "type": "string"
     },
     "model": {
      "type": "string"
     },
     "date": {
      "type": "string"
     },
     "cell": {
      "type": "object",
      "required": [
       "row",
       "col",
       "latitude",
       "longitude"
      ],
      "properties": {
       "row": {
        "type": "integer",
        "minimum": 0
       },
       "col": {
        "type": "integer",
        "minimum": 0
       },
       "latitude": {
        "type": [
         "number",
         "null"
        ]
       },
       "longitude": {
        "type": [
         "number",
         "null"
        ]
       }
      },
      "additionalProperties": false
     },
     "values": {
      "type": "object",
      "required": [
       "index"
      ],
      "additionalProperties": {
       "type": [
        "number",
        "null"
       ]
      }
     },
     "season": {
      "description": "The model's answer at the place, altitude and dates the map's run answered the cell at; null when the map stores no altitude or the model cannot run (season_missing says why).",
      "oneOf": [
       {
        "$ref": "#/components/schemas/Location"
       },
       {
        "type": "null"
       }
      ]
     },
     "season_missing": {
      "type": "string"
     }
    },
    "additionalProperties": false
   }
  }
 },
 "security": [
  {
   "bearer": []
  },
  {}
 ]
})xylor_openapi";
  // Hands back a reference to the one static string, not a copy, so the reference stays valid for
  // the rest of the program and every caller reads the same bytes; a caller that wants to change
  // the text has to copy it first.
  return document;
}

}  // namespace xylor
